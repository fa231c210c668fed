#include "views/kit/LayoutOrder.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qm;

namespace {

// A list held in a box layout between a head (left as it is) and a tail (a
// label and a stretch, kept after the list): each case puts the list in a
// new order, by the letters of its rows; a letter not yet listed is a new
// row, one left out is a row that goes.
struct OrderCase {
    const char* name;
    QString before;
    QString after;
};

class LayoutOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LayoutOrder, PutsTheListInOrderAndKeepsTheRest)
{
    const OrderCase& c = GetParam();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* head = new QLabel(QStringLiteral("head"), &host);
    layout->addWidget(head);
    QHash<QChar, QWidget*> rows;
    const auto rowOf = [&](QChar letter) {
        if (!rows.contains(letter)) rows.insert(letter, new QLabel(QString(letter), &host));
        return rows.value(letter);
    };
    for (QChar letter : c.before) layout->addWidget(rowOf(letter));
    auto* tail = new QLabel(QStringLiteral("tail"), &host);
    layout->addWidget(tail, 0, Qt::AlignRight);
    layout->addStretch(2);
    QHash<QWidget*, QLayoutItem*> itemsBefore;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget()) itemsBefore.insert(w, layout->itemAt(i));

    QList<QWidget*> order;
    for (QChar letter : c.after) order.append(rowOf(letter));
    placeInOrder(layout, 1, int(c.before.size()), order);

    QString shown;
    for (int i = 1; i <= int(c.after.size()); ++i) {
        QWidget* w = layout->itemAt(i) ? layout->itemAt(i)->widget() : nullptr;
        shown += w ? static_cast<QLabel*>(w)->text() : QStringLiteral("?");
    }
    EXPECT_EQ(shown, c.after);
    ASSERT_EQ(layout->count(), 1 + c.after.size() + 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), head);
    const int tailAt = 1 + int(c.after.size());
    EXPECT_EQ(layout->itemAt(tailAt)->widget(), tail);
    EXPECT_EQ(layout->itemAt(tailAt)->alignment(), Qt::AlignRight);
    EXPECT_TRUE(layout->itemAt(tailAt + 1)->spacerItem());
    EXPECT_EQ(layout->stretch(tailAt + 1), 2);
    // The rows kept keep their layout items (and what those hold); the rows
    // that went are out of the layout, left to the caller.
    for (QChar letter : c.after) {
        if (c.before.contains(letter)) {
            EXPECT_EQ(layout->itemAt(layout->indexOf(rows[letter])), itemsBefore[rows[letter]]);
        }
    }
    for (QChar letter : c.before)
        if (!c.after.contains(letter)) {
            EXPECT_EQ(layout->indexOf(rows[letter]), -1) << letter.toLatin1();
            EXPECT_EQ(rows[letter]->parent(), &host);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutOrder,
    ::testing::Values(OrderCase{ "Same", QStringLiteral("abcde"), QStringLiteral("abcde") },
                      OrderCase{ "OneMovedBack", QStringLiteral("abcde"), QStringLiteral("acdeb") },
                      OrderCase{ "OneMovedFront", QStringLiteral("abcde"), QStringLiteral("eabcd") },
                      OrderCase{ "Reversed", QStringLiteral("abcde"), QStringLiteral("edcba") },
                      OrderCase{ "NewAndGone", QStringLiteral("abcde"), QStringLiteral("axcez") },
                      OrderCase{ "AllNew", QString(), QStringLiteral("abc") },
                      OrderCase{ "AllGone", QStringLiteral("abc"), QString() }),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

} // namespace
