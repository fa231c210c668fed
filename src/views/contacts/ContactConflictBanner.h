// The banner above a contact whose enrichment found values that differ from
// the stored ones: how many are unresolved. Informational only.
#pragma once

#include <QFrame>

class QLabel;

namespace qm {

class ContactConflictBanner : public QFrame {
    Q_OBJECT
public:
    explicit ContactConflictBanner(QWidget* parent = nullptr);
    void showCount(int unresolved);
    QLabel* countLabel() const { return count_; }

private:
    QLabel* count_;
};

} // namespace qm
