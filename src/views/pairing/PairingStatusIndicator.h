// One pairing state as a coloured dot and a short one-line caption; the
// pairing window's status row shows it.
#pragma once

#include "views/handles/LinkState.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace qm {

class StatusDot;

class PairingStatusIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PairingStatusIndicator(QWidget* parent = nullptr);

    void setState(LinkState state, const std::optional<QString>& peerName);

    QColor dotColor() const;
    QString caption() const;
    QLabel* captionLabel() const { return caption_; }

private:
    StatusDot* dot_;
    QLabel* caption_;
    QString fullCaption_;
};

} // namespace qm
