// The id text form matches Qt's own rendering, upper-cased and without
// braces, for ordinary, null and all-ones ids.
#include "platform/UuidText.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(UuidText, MatchesUpperCaseQtFormWithoutBraces)
{
    const QUuid cases[] = {
        QUuid(),
        QUuid::fromString(u"{6f9619ff-8b86-d011-b42d-00cf4fc964ff}"),
        QUuid::fromString(u"ffffffff-ffff-ffff-ffff-ffffffffffff"),
        QUuid::createUuid(),
    };
    for (const QUuid& id : cases) {
        SCOPED_TRACE(id.toString().toStdString());
        EXPECT_EQ(uuidText(id), id.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(shortUuidText(id), id.toString(QUuid::WithoutBraces).left(8).toUpper());
    }
    EXPECT_EQ(uuidText(QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00cf4fc964ff")),
              QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
}
