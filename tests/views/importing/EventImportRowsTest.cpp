// The import sheet's rows as values: the lists they fall in, and what a
// refresh keeps, makes and removes as the stored events and the phone's
// list change.
#include "views/importing/EventImportRows.h"

#include <gtest/gtest.h>

using namespace qm;
using RowKind = ImportRow::Kind;

namespace {

EventListItem offeredEvent(const QString& name)
{
    // Every call makes a new id, so two items share one only when one is copied from the other, as
    // renamedB is from b.
    EventListItem i;
    i.id = QUuid::createUuid();
    i.name = name;
    return i;
}

QStringList described(const QList<ImportRow>& rows)
{
    QStringList out;
    // The reason is added in brackets whenever a row has one, so a reason left on a new or stored
    // row would show up in the comparison.
    for (const ImportRow& r : rows)
        out << (r.kind == RowKind::fresh ? QStringLiteral("new ") : r.kind == RowKind::stored ? QStringLiteral("stored ")
                                                                                        : QStringLiteral("unread "))
                   + r.item.name + (r.why.isEmpty() ? QString() : QStringLiteral(" (") + r.why + QLatin1Char(')'));
    return out;
}

TEST(EventImportRowsTest, NewEventsFirstThenUnreadableWithWhyThenStored)
{
    const EventListItem a = offeredEvent("A"), b = offeredEvent("B"), c = offeredEvent("C"), d = offeredEvent("D");
    const QSet<QUuid> local{ b.id };
    // B is both stored and refused. Being stored wins, so it is expected as "stored B" without the
    // reason "old".
    const QHash<QUuid, QString> refused{ { c.id, QStringLiteral("bad date") }, { b.id, QStringLiteral("old") } };
    EXPECT_EQ(described(EventImportRows::wanted({ a, b, c, d }, local, refused)),
              (QStringList{ "new A", "new D", "unread C (bad date)", "stored B" }));
    // Unread stored events: nothing is offered, nothing said to be stored.
    EXPECT_TRUE(EventImportRows::wanted({ a, b }, std::nullopt, {}).isEmpty());
}

TEST(EventImportRowsTest, ARefreshKeepsTheRowsThatShowTheSame)
{
    const EventListItem a = offeredEvent("A"), b = offeredEvent("B"), c = offeredEvent("C");
    EventListItem renamedB = b;
    renamedB.name = QStringLiteral("B renamed");
    const QList<ImportRow> shown = EventImportRows::wanted({ a, b, c }, QSet<QUuid>{}, {});
    struct Case {
        const char* what;
        QList<EventListItem> offered;
        QSet<QUuid> local;
        // One entry for each wanted row: the index of the shown row it reuses, or -1 if it must be
        // made. The gone list holds the indexes of shown rows that are not reused.
        QList<qsizetype> keptFrom;
        QList<qsizetype> gone;
    };
    // Shown are A, B and C at 0, 1 and 2. Once B is stored the wanted order is A, C, B, which
    // gives 0, 2, -1 with row 1 gone. When A is listed twice, the first takes row 0 and the second
    // has to be made, since a shown row is reused only once.
    const Case cases[] = {
        { "nothing changed", { a, b, c }, {}, { 0, 1, 2 }, {} },
        { "B stored: its row is made again beneath", { a, b, c }, { b.id }, { 0, 2, -1 }, { 1 } },
        { "a new event offered", { a, b, c, offeredEvent("D") }, {}, { 0, 1, 2, -1 }, {} },
        { "C no longer offered", { a, b }, {}, { 0, 1 }, { 2 } },
        { "B renamed on the phone", { a, renamedB, c }, {}, { 0, -1, 2 }, { 1 } },
        { "A listed twice", { a, a, b, c }, {}, { 0, -1, 1, 2 }, {} },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const EventImportRows::Plan plan = EventImportRows::plan(shown, EventImportRows::wanted(k.offered, k.local, {}));
        EXPECT_EQ(plan.keptFrom, k.keptFrom);
        EXPECT_EQ(plan.gone, k.gone);
    }
}

} // namespace
