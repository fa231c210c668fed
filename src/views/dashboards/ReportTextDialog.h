// A read-only sheet that shows a saved report's whole text as plain text,
// with its type as the title and a close button.
#pragma once

#include <QDialog>

class SavedReport;
class QPlainTextEdit;

namespace qm {

class ReportTextDialog : public QDialog {
    Q_OBJECT
public:
    ReportTextDialog(const SavedReport* report, QWidget* parent = nullptr);
    QString shownText() const;

private:
    QPlainTextEdit* text_;
};

} // namespace qm
