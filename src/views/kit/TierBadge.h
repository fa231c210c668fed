// The round 28-point badge with a contact's lead-tier letter. No tier draws
// nothing and takes no space.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

namespace qm {

class TierBadge : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QString text; // the tier upper-cased
        QColor letter;
        QColor fill;
    };
    static Style styleFor(const QString& tier);

    explicit TierBadge(const std::optional<QString>& tier, QWidget* parent = nullptr);
    void setTier(const std::optional<QString>& tier);
    std::optional<QString> tier() const { return tier_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> tier_;
};

} // namespace qm
