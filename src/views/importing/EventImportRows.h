// The rows of the import sheet's choice as plain values, and how a refresh
// brings the rows shown to them in place. The new events come first
// (offered, not stored here, their snapshot not refused), then those whose
// snapshot from the iPhone could not be read, each with why, then those
// already on this Mac. A row whose event shows the same stays as it is (the
// same widget: its tick, focus and place); only the rows of events that
// came, went or moved from one list to another are made or removed.
#pragma once

#include "views/importing/EventImportFlow.h"

#include <QHash>
#include <QList>
#include <QString>

namespace qm {

struct ImportRow {
    enum class Kind { fresh, unreadable, stored };
    Kind kind = Kind::fresh;
    EventListItem item;
    QString why; // for an unreadable one: why its snapshot was refused

    friend bool operator==(const ImportRow&, const ImportRow&) = default;
};

class EventImportRows {
public:
    // The rows of the offered events, in the order shown; none while the
    // events on this Mac are unread (then nothing is offered as new, nor
    // said to be stored).
    static QList<ImportRow> wanted(const QList<EventListItem>& offered, const EventImportFlow::LocalEvents& local,
                                   const QHash<QUuid, QString>& refused);

    // What a refresh does: for each wanted row, the index of the shown row
    // it keeps as it is, or -1 for a row to make; and the shown rows that go.
    struct Plan {
        QList<qsizetype> keptFrom;
        QList<qsizetype> gone;
        qsizetype made() const;
    };
    static Plan plan(const QList<ImportRow>& shown, const QList<ImportRow>& wanted);
};

} // namespace qm
