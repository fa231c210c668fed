// The application's own button in three styles: primary (accent fill, as
// wide as offered), secondary (accent outline) and destructive (danger fill).
#pragma once

#include "views/kit/SymbolTable.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

namespace qm {

class BrandButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Primary, Secondary, Destructive };

    BrandButton(const QString& titleKey, std::optional<Symbol> icon, Style style,
                std::function<void()> action, QWidget* parent = nullptr);

    Style style() const { return style_; }
    QColor foregroundColor() const;
    QColor fillColor() const; // transparent for secondary

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style style_;
    std::optional<Symbol> icon_;
};

} // namespace qm
