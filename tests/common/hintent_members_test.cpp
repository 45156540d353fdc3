// Member management: list conversion, type changes, key members, list sizes
// and the standard members of an active record.
#include "hintent_testrecords.h"
#include "platform/localtime.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <functional>
#include <string>

namespace {

using Setup = std::function<void(CHIntent &)>;

// The answer alone cannot tell a missing member from one that is a list already, since both give
// false; the description in after separates them.
struct ConvertCase
{
    const char *name;
    Setup setup;
    bool answer;
    QString after;
};

void PrintTo(const ConvertCase &c, std::ostream *os) { *os << c.name; }

class HIntentConvertToList : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(HIntentConvertToList, MakesOneElementList)
{
    const ConvertCase &c = GetParam();
    CHIntent record("CTest");
    c.setup(record);
    EXPECT_EQ(record.convertMemberToList("m"), c.answer);
    EXPECT_EQ(describeMember(record, "m").toStdString(), c.after.toStdString());
}

// The list takes the element type of the scalar, and 1099511627776 passes through with all its
// bits. A second conversion answers false and must not wrap the list again or empty it. An empty
// record list counts as a list too, although it has no element to tell its type by.
INSTANTIATE_TEST_SUITE_P(
    Members, HIntentConvertToList,
    ::testing::Values(
        ConvertCase{"Text", [](CHIntent &r) { r.setString("m", "x"); }, true, "QStringList:x"},
        ConvertCase{"TextListAgain", [](CHIntent &r) { r.setStringList("m", {"x"}); }, false, "QStringList:x"},
        ConvertCase{"LongLong", [](CHIntent &r) { r.setLongLong("m", qint64(1) << 40); }, true,
                    "IntList:1099511627776"},
        ConvertCase{"Double", [](CHIntent &r) { r.setDouble("m", 2.5); }, true, "DoubleList:2.5"},
        ConvertCase{"Bool", [](CHIntent &r) { r.setBool("m", true); }, true, "BoolList:true"},
        ConvertCase{"IntListAgain", [](CHIntent &r) { r.setIntList("m", {1}); }, false, "IntList:1"},
        ConvertCase{"RecordListAgain", [](CHIntent &r) { r.setHIntentList("m", {}); }, false, "HIntentList:0"},
        ConvertCase{"Missing", [](CHIntent &) {}, false, "<missing>"}),
    [](const ::testing::TestParamInfo<ConvertCase> &info) { return std::string(info.param.name); });

// The only conversion that makes a new object: scalars are just moved into a list, whereas the
// nested record is cloned into it and linked to the same holder.
TEST(HIntentConvertToList, NestedRecordBecomesParentedClone)
{
    CHIntent record("CTest");
    CHIntent child("CChild");
    child.setString("Name", "a");
    record.setHIntentObject("m", &child);
    // Holding the old record keeps it alive through the conversion. Otherwise its memory could be
    // reused for the clone, and comparing the two pointers would prove nothing.
    const HSharedPtr before = record.getHIntent("m");

    ASSERT_TRUE(record.convertMemberToList("m"));
    const HIntentList list = record.getHIntentList("m");
    // Stops the test here if the list is empty, because first() below needs an element.
    ASSERT_EQ(list.size(), 1);
    EXPECT_NE(list.first(), before);
    EXPECT_EQ(list.first()->getParent(), &record);
    EXPECT_EQ(list.first()->getString("Name"), "a");
}

// The target is a QMetaType id passed as a plain int. On a refusal the member must keep both its
// old type and its value.
struct ChangeTypeCase
{
    const char *name;
    Setup setup;
    int target;
    bool answer;
    QString after;
};

void PrintTo(const ChangeTypeCase &c, std::ostream *os) { *os << c.name; }

class HIntentChangeType : public ::testing::TestWithParam<ChangeTypeCase> {};

TEST_P(HIntentChangeType, ConvertsBetweenScalars)
{
    const ChangeTypeCase &c = GetParam();
    CHIntent record("CTest");
    c.setup(record);
    EXPECT_EQ(record.changeMemberType("m", c.target), c.answer);
    EXPECT_EQ(describeMember(record, "m").toStdString(), c.after.toStdString());
}

// Asking for the type a member already has is a success that changes nothing. Conversions follow
// the read rules: the double 2.5 becomes 3, where writing a double over a long long would cut it,
// and "abc" becomes 0 while the answer is still true. Lists are refused on either side, even a
// list of one element. QMetaType::Int is refused as well, although the value 5 would fit, because
// whole numbers are held as LongLong.
INSTANTIATE_TEST_SUITE_P(
    Members, HIntentChangeType,
    ::testing::Values(
        ChangeTypeCase{"Missing", [](CHIntent &) {}, QMetaType::LongLong, false, "<missing>"},
        ChangeTypeCase{"SameType", [](CHIntent &r) { r.setString("m", "x"); }, QMetaType::QString, true,
                       "QString:x"},
        ChangeTypeCase{"TextToLongLong", [](CHIntent &r) { r.setString("m", "42"); }, QMetaType::LongLong, true,
                       "qlonglong:42"},
        ChangeTypeCase{"OtherTextToLongLongIsZero", [](CHIntent &r) { r.setString("m", "abc"); },
                       QMetaType::LongLong, true, "qlonglong:0"},
        ChangeTypeCase{"TextToBool", [](CHIntent &r) { r.setString("m", "false"); }, QMetaType::Bool, true,
                       "bool:false"},
        ChangeTypeCase{"TextToDouble", [](CHIntent &r) { r.setString("m", "2.5"); }, QMetaType::Double, true,
                       "double:2.5"},
        ChangeTypeCase{"DoubleToLongLongRounds", [](CHIntent &r) { r.setDouble("m", 2.5); }, QMetaType::LongLong,
                       true, "qlonglong:3"},
        ChangeTypeCase{"DoubleToText", [](CHIntent &r) { r.setDouble("m", 2.5); }, QMetaType::QString, true,
                       "QString:2.5"},
        ChangeTypeCase{"LongLongToBool", [](CHIntent &r) { r.setInt("m", 0); }, QMetaType::Bool, true,
                       "bool:false"},
        ChangeTypeCase{"BoolToText", [](CHIntent &r) { r.setBool("m", true); }, QMetaType::QString, true,
                       "QString:true"},
        ChangeTypeCase{"TextToTextList", [](CHIntent &r) { r.setString("m", "x"); }, QMetaType::QStringList,
                       false, "QString:x"},
        ChangeTypeCase{"TextListToText", [](CHIntent &r) { r.setStringList("m", {"x"}); }, QMetaType::QString,
                       false, "QStringList:x"},
        ChangeTypeCase{"IntListToLongLong", [](CHIntent &r) { r.setIntList("m", {1}); }, QMetaType::LongLong,
                       false, "IntList:1"},
        ChangeTypeCase{"LongLongToInt32", [](CHIntent &r) { r.setInt("m", 5); }, QMetaType::Int, false,
                       "qlonglong:5"}),
    [](const ::testing::TestParamInfo<ChangeTypeCase> &info) { return std::string(info.param.name); });

// Keys can be single values only. Lists, unknown names and names that are keys already are
// refused, and the refusals leave no trace in the key list.
TEST(HIntentMembers, KeyMembersAreScalarAndUnique)
{
    CHIntent record("CTest");
    record.setString("Name", "a");
    record.setInt("Rank", 1);
    record.setStringList("Tags", {"x"});
    record.setIntList("Ids", {1});

    EXPECT_TRUE(record.addKeyMember("Name"));
    EXPECT_FALSE(record.addKeyMember("Name"));
    EXPECT_FALSE(record.addKeyMember("Tags"));
    EXPECT_FALSE(record.addKeyMember("Ids"));
    EXPECT_FALSE(record.addKeyMember("Missing"));
    EXPECT_TRUE(record.addKeyMember("Rank"));
    // The keys come back in the order they were added, Name before Rank, with the refused calls in
    // between leaving no gap.
    EXPECT_EQ(record.getKeyMembers(), (QStringList{"Name", "Rank"}));
}

// -1 means "not a list", for scalars and missing members alike, while 0 means a list that is there
// but empty. Callers that test for a size above 0 treat both the same; those that test for 0 do
// not.
TEST(HIntentMembers, ListSizeOnlyForLists)
{
    CHIntent record("CTest");
    record.setInt("Number", 3);
    record.setStringList("Empty", {});
    record.setIntList("Ints", {1, 2});
    // Two entries go in, but the null one is dropped when the list is stored, so the size below is
    // 1.
    record.setHIntentList("Records", {HSharedPtr(new CHIntent("CItem")), HSharedPtr()});

    EXPECT_EQ(record.getListSize("Number"), -1);
    EXPECT_EQ(record.getListSize("Missing"), -1);
    EXPECT_EQ(record.getListSize("Empty"), 0);
    EXPECT_EQ(record.getListSize("Ints"), 2);
    EXPECT_EQ(record.getListSize("Records"), 1);
}

TEST(HIntentMembers, RemoveMemberAnswersWhetherOneWent)
{
    CHIntent record("CTest");
    record.setString("Name", "a");
    EXPECT_TRUE(record.removeMember("Name"));
    EXPECT_FALSE(record.removeMember("Name"));
    EXPECT_FALSE(record.hasMember("Name"));
    // A missing member has type 0, which is QMetaType::UnknownType.
    EXPECT_EQ(record.getMemberType("Name"), 0);
    // A removed member can come back with another type.
    EXPECT_TRUE(record.setInt("Name", 1));
    EXPECT_EQ(record.getMemberType("Name"), int(QMetaType::LongLong));
}

// Follows the flag and the standard members separately: enabling brings both, but members can be
// reset, replaced or removed later without touching the flag.
TEST(HIntentActiveRecord, StandardMembersAndFlag)
{
    CHIntent record("CTest");
    EXPECT_FALSE(record.isActiveRecord());
    record.enableActiveRecord();
    EXPECT_TRUE(record.isActiveRecord());
    // -1 marks an id that has not been given yet; 0 would look like a real one.
    EXPECT_EQ(describeMember(record, "h_id").toStdString(), "qlonglong:-1");
    EXPECT_EQ(describeMember(record, "attachable_id").toStdString(), "qlonglong:-1");
    for (const char *name : {"attachable_type", "created_at", "update_at"})
        EXPECT_EQ(describeMember(record, name).toStdString(), "QString:") << name;

    // Re-adding resets members of the right type and leaves a wrong one alone.
    record.setInt("h_id", 12);
    record.setString("created_at", "Mar-05-2024 02:03:04:007 pm");
    // The member has to go first: a text written over a long long is refused, so without this line
    // the id would stay a number and the wrong-type case would never arise.
    record.removeMember("attachable_id");
    record.setString("attachable_id", "x");
    record.addStandardMembers();
    EXPECT_EQ(record.getInt("h_id"), -1);
    EXPECT_EQ(record.getString("created_at"), "");
    EXPECT_EQ(describeMember(record, "attachable_id").toStdString(), "QString:x");

    record.setString("Mode", "auto");
    record.removeStandardMembers();
    // Removal goes by name and not by type, since attachable_id goes as well although it holds
    // text by now. Only the member that is not a standard one is left.
    EXPECT_EQ(record.getMemberNames(), QStringList{"Mode"});
    EXPECT_TRUE(record.isActiveRecord());
}

// Clearing empties the members, the class name and the parent link, but the record stays active
// and its key list stays as it was, even though it now names a member that no longer exists.
TEST(HIntentActiveRecord, ClearKeepsFlagAndKeys)
{
    CHIntent holder("CHolder");
    CHIntent record("CTest");
    record.setString("Name", "a");
    record.addKeyMember("Name");
    record.enableActiveRecord();
    record.setParent(&holder);

    record.clear();
    EXPECT_TRUE(record.getMemberNames().isEmpty());
    EXPECT_EQ(record.getClassName(), "");
    EXPECT_EQ(record.getParent(), nullptr);
    EXPECT_TRUE(record.isActiveRecord());
    EXPECT_EQ(record.getKeyMembers(), QStringList{"Name"});
}

TEST(HIntentActiveRecord, TimestampsUseEnglishNamesWhateverTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, taken here so that it can be
    // put back for the tests that follow.
    const QLocale saved;
    // German calls the month Dezember, so a format that followed the default locale would not give
    // "Dec" for the second moment.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 14:03:04.007 covers the twelve-hour clock and the padding: the hour becomes 02 and the 7
    // milliseconds become 007.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 3, 4, 7));
    // Midnight is the edge of the twelve-hour clock: hour 0 must be written as 12 with am.
    const QDateTime morning(QDate(2023, 12, 31), QTime(0, 0, 0, 0));
    EXPECT_EQ(CHIntent::formatTimestamp(afternoon), "Mar-05-2024 02:03:04:007 pm");
    EXPECT_EQ(CHIntent::formatTimestamp(morning), "Dec-31-2023 12:00:00:000 am");
    // This line is reached even when a check above fails, because EXPECT_EQ does not leave the
    // test. An ASSERT in its place would return early and leave the German default behind.
    QLocale::setDefault(saved);
}

// The stamp of a moment is made from its second's text with the three
// millisecond digits put in: it must be the full format's text for every
// millisecond, across second, noon and midnight edges, in any order (the
// second's text is kept between calls), and before the epoch too.
TEST(HIntentActiveRecord, TimestampOfAMomentIsTheFormattedMoment)
{
    // Two milliseconds before noon in UTC, so noon + 2 is exactly 12:00:00.000 and noon + 1001 is
    // 12:00:00.999, still within that same second.
    const qint64 noon = QDateTime(QDate(2024, 3, 5), QTime(11, 59, 59, 998), Qt::UTC).toMSecsSinceEpoch();
    const qint64 midnight = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch();
    // The order matters: it steps across a second, jumps back by one, moves to another day and
    // then returns to noon + 1, so a kept text that is not renewed when the second changes shows
    // up as a wrong stamp. Around the epoch, -1 and -1000 belong to second -1, and -1001 to second
    // -2.
    const qint64 moments[] = {noon,        noon + 1,     noon + 2,     noon + 3,  noon + 1001, noon - 1000,
                              midnight,    midnight + 1, midnight + 2, noon + 1,  -1,          -999,
                              -1000,       -1001,        0,            999,       1000,        midnight + 86400000};
    for (const qint64 ms : moments) {
        // Rounds down to the second that contains the moment. Plain division cuts toward zero and
        // would put -1 into second 0; here it gives -((1 + 999) / 1000) = -1, while -1000 gives
        // -(1999 / 1000) = -1 and -1001 gives -2.
        const qint64 second = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        // The offset is looked up for this very second, so moments on both sides of a clock change
        // each get their own.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, CLocalTime::offsetAt(second));
        EXPECT_EQ(CHIntent::timestampAt(ms), CHIntent::formatTimestamp(local)) << ms;
    }
}

} // namespace
