// Identity of one peer on the peer link: the display name it announced and the
// link it arrived on. A phone that connects again arrives on a new link and so
// is a new PeerID, which lets the owner tell a replaced link's late reports
// from the current link's. The local peer has link 0.
#pragma once

#include <QMetaType>
#include <QString>

namespace qm {

struct PeerID {
    QString displayName;
    quint64 linkID = 0;

    friend bool operator==(const PeerID&, const PeerID&) = default;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::PeerID)
