// The lines of the footer's notice about changes from the iPhone, worked out
// without a window: a change refused for what it holds is told with what and
// why, after the messages for the iPhone, and is never promised to come
// again.
#include "views/main/PairingFooterModel.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(PhoneChangesLines, AChangeFromTheIPhoneRefusedForWhatItHoldsIsToldWithWhatAndWhy)
{
    const QString refused = QStringLiteral("event.snapshot of \"Lyon\": contacts[0].rank: 4294967297 does not fit a "
                                           "32-bit number");
    const QString told = QStringLiteral("A change from the iPhone could not be read (event.snapshot of \"Lyon\": "
                                        "contacts[0].rank: 4294967297 does not fit a 32-bit number) and was not "
                                        "applied.");
    DeltaJournal::Trouble leftOut;
    leftOut.leftOut = QStringLiteral("timestamp: cannot write an invalid date");
    const QString leftOutLine = QStringLiteral("A message for the iPhone could not be written (timestamp: cannot "
                                               "write an invalid date) and was left out; the others are kept and "
                                               "sent.");
    DeltaJournal::Trouble reading;
    reading.reading = true;
    const QString readingLine =
        QStringLiteral("Reading the messages waiting to be sent to the iPhone; new ones go after them.");
    struct Case {
        const char* what;
        DeltaJournal::Trouble messages;
        QString refusedChange;
        QStringList lines;
    };
    const Case cases[] = {
        { "nothing refused", {}, QString(), {} },
        { "a change refused", {}, refused, { told } },
        { "beside a message left out", leftOut, refused, { leftOutLine, told } },
        { "while the messages for the iPhone are read", reading, QString(), { readingLine } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PairingFooterModel::phoneChangesLines({}, false, QString(), c.messages, QString(), c.refusedChange),
                  c.lines);
    }
}

} // namespace
