// Typed member access: every caller relies on the exact sentinels, the
// conversions between scalar types and the write rules at the edges.
#include "hintent_testrecords.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using Setup = std::function<void(CHIntent &)>;
using Read = std::function<QString(const CHIntent &, bool *)>;

// The cast comes first because shifting a 32-bit int by 32 places is undefined. The low 32 bits of
// 4294967296 are all zero, so as a list index cut to 32 bits it would turn into item 0, which
// exists in BoolItemHugeIndex; that case passes only if the full index is compared with the size.
const qint64 TWO_POW_32 = qint64(1) << 32;
// 1099511627776 has zero low 32 bits, so a path that squeezes the value through an int would show
// 0 instead of a nearly right number.
const qint64 TWO_POW_40 = qint64(1) << 40;

// Builds a record holding the member "m".
Setup none() { return [](CHIntent &) {}; }
// Each builder captures its value by copy, because the returned function is kept in a parameter
// table and runs long after this call has returned. The setter's answer is dropped: on the empty
// record the tests pass in there is no older type to refuse the write.
Setup longLong(qint64 v) { return [v](CHIntent &r) { r.setLongLong("m", v); }; }
Setup dbl(double v) { return [v](CHIntent &r) { r.setDouble("m", v); }; }
Setup boolean(bool v) { return [v](CHIntent &r) { r.setBool("m", v); }; }
// Only the pointer is captured, not the characters, so the text must live as long as the parameter
// table. String literals do; the buffer of a temporary string would not.
Setup text(const char *v) { return [v](CHIntent &r) { r.setString("m", v); }; }
Setup texts(QStringList v) { return [v](CHIntent &r) { r.setStringList("m", v); }; }
Setup ints(IntList v) { return [v](CHIntent &r) { r.setIntList("m", v); }; }
Setup doubles(DoubleList v) { return [v](CHIntent &r) { r.setDoubleList("m", v); }; }
Setup bools(BoolList v) { return [v](CHIntent &r) { r.setBoolList("m", v); }; }
// Builds a list of count records, all of class CItem. With a count of 0 the member still exists,
// as an empty list.
Setup records(int count)
{
    return [count](CHIntent &r) {
        // The empty list has to be stored first: appending never creates the member, as the
        // RecordToMissing case shows.
        r.setHIntentList("m", HIntentList());
        for (int i = 0; i < count; ++i) {
            // The item may die at the end of each pass, since the list keeps a clone of it and not
            // this address.
            CHIntent item("CItem");
            r.appendObjectToHIntentList("m", &item);
        }
    };
}
// The child is gone once the setup has run; the record under test holds a clone with class name
// CChild, which is what describeMember shows after a refused write.
Setup nested()
{
    return [](CHIntent &r) {
        CHIntent child("CChild");
        r.setHIntentObject("m", &child);
    };
}

// Seventeen significant digits tell any two different doubles apart, so a slightly wrong result
// cannot be rounded into the expected text. The price is that 0.1 would print as
// 0.10000000000000001; the tables use values that binary holds exactly, such as 1.5 and 2.25.
QString num(double v) { return QString::number(v, 'g', 17); }

// Reads of "m", each rendered with a tag of the C++ type it answered.
Read asInt() { return [](const CHIntent &r, bool *ok) { return "int:" + QString::number(r.getInt("m", ok)); }; }
Read asLongLong()
{
    return [](const CHIntent &r, bool *ok) { return "ll:" + QString::number(r.getLongLongValue("m", ok)); };
}
Read asDouble() { return [](const CHIntent &r, bool *ok) { return "double:" + num(r.getDouble("m", ok)); }; }
Read asBool()
{
    return [](const CHIntent &r, bool *ok) { return QString(r.getBoolValue("m", ok) ? "bool:true" : "bool:false"); };
}
Read asString() { return [](const CHIntent &r, bool *ok) { return "string:" + r.getString("m", ok); }; }
// An empty list and a list of one empty text both render as "list:", so the text alone does not
// separate them; a case has to lean on the ok flag as well.
Read asStringList()
{
    return [](const CHIntent &r, bool *ok) { return "list:" + r.getStringListValue("m", ok).join(','); };
}
// Renders the number of items only, which is enough to show that a list of another type answers an
// empty list. The item values are covered by the intItem cases.
Read asIntList()
{
    return [](const CHIntent &r, bool *ok) { return "ints:" + QString::number(r.getIntList("m", ok).size()); };
}
// Tells only whether a record came back. Which object it is, and who its parent is, is checked by
// the tests for nested records.
Read asNested()
{
    return [](const CHIntent &r, bool *ok) { return QString(r.getHIntent("m", ok) ? "record" : "null"); };
}
// The index is a qint64 here and in the other item readers, so that values outside the int range
// and negative ones reach the getter unchanged.
Read stringItem(qint64 i)
{
    return [i](const CHIntent &r, bool *ok) { return "string:" + r.getStringListItem("m", i, ok); };
}
Read intItem(qint64 i)
{
    return [i](const CHIntent &r, bool *ok) { return "ll:" + QString::number(r.getIntListItem("m", i, ok)); };
}
Read doubleItem(qint64 i)
{
    return [i](const CHIntent &r, bool *ok) { return "double:" + num(r.getDoubleListItem("m", i, ok)); };
}
Read boolItem(qint64 i)
{
    return [i](const CHIntent &r, bool *ok) {
        return QString(r.getBoolListItem("m", i, ok) ? "bool:true" : "bool:false");
    };
}
Read recordItem(qint64 i)
{
    return [i](const CHIntent &r, bool *ok) {
        // The pointer is kept and tested before use, because an index past the end answers a null
        // pointer; a miss then reads as "null" instead of crashing the whole test binary.
        const HSharedPtr item = r.getHIntentListItem("m", i, ok);
        return item ? item->getClassName() : QStringLiteral("null");
    };
}

// One read: setup shapes the record, read fetches "m", and both the rendered text and the ok flag
// must match. The name also becomes part of the test's name, so it must be unique within the table
// and hold only letters, digits and underscores.
struct ReadCase
{
    const char *name;
    Setup setup;
    Read read;
    QString expected;
    bool ok;
};

// GoogleTest finds this overload through the argument's type and prints the case name where it
// would otherwise dump the bytes of the struct. It must stay in the same namespace as the struct.
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class HIntentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HIntentRead, AnswersValueOrSentinel)
{
    const ReadCase &c = GetParam();
    CHIntent record("CTest");
    c.setup(record);
    // Starts as the opposite of the expected flag, so a getter that forgets to write it fails in
    // both directions: a case expecting false begins with true.
    bool ok = !c.ok;
    // The comparison goes through std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(c.read(record, &ok).toStdString(), c.expected.toStdString());
    EXPECT_EQ(ok, c.ok);
}

// A miss has a sentinel for each getter: -3276890 for whole numbers, -32768 for items of an
// integer list, -65335 for doubles and their items, otherwise false, empty text or null. The flag
// reports that the stored type can be converted, not that the text made sense: "abc" reads as 0
// with ok true. Reading a double as an int rounds halves upward, so 2.5 gives 3 but -2.5 gives -2.
// Any text other than empty, "0" or "false" counts as true, even "no". Lists and nested records
// never convert to a scalar.
INSTANTIATE_TEST_SUITE_P(
    Members, HIntentRead,
    ::testing::Values(
        ReadCase{"IntMissing", none(), asInt(), "int:-3276890", false},
        ReadCase{"IntKeepsLow32Bits", longLong(TWO_POW_32 + 5), asInt(), "int:5", true},
        ReadCase{"IntRoundsHalfUp", dbl(2.5), asInt(), "int:3", true},
        ReadCase{"IntRoundsNegativeHalfUp", dbl(-2.5), asInt(), "int:-2", true},
        ReadCase{"IntFromNumericText", text("42"), asInt(), "int:42", true},
        ReadCase{"IntFromOtherTextIsZero", text("abc"), asInt(), "int:0", true},
        ReadCase{"IntFromBool", boolean(true), asInt(), "int:1", true},
        ReadCase{"IntFromStringList", texts({"5"}), asInt(), "int:-3276890", false},
        ReadCase{"IntFromIntList", ints({5}), asInt(), "int:-3276890", false},
        ReadCase{"IntFromNestedRecord", nested(), asInt(), "int:-3276890", false},
        ReadCase{"LongLongMissing", none(), asLongLong(), "ll:-3276890", false},
        ReadCase{"LongLongKeeps64Bits", longLong(TWO_POW_40), asLongLong(), "ll:1099511627776", true},
        ReadCase{"DoubleMissing", none(), asDouble(), "double:-65335", false},
        ReadCase{"DoubleFromText", text("2.25"), asDouble(), "double:2.25", true},
        ReadCase{"DoubleFromOtherTextIsZero", text("abc"), asDouble(), "double:0", true},
        ReadCase{"DoubleFromLongLong", longLong(7), asDouble(), "double:7", true},
        ReadCase{"DoubleFromDoubleList", doubles({1.5}), asDouble(), "double:-65335", false},
        ReadCase{"BoolMissing", none(), asBool(), "bool:false", false},
        ReadCase{"BoolFromFalseTextAnyCase", text("FaLsE"), asBool(), "bool:false", true},
        ReadCase{"BoolFromZeroText", text("0"), asBool(), "bool:false", true},
        ReadCase{"BoolFromEmptyText", text(""), asBool(), "bool:false", true},
        ReadCase{"BoolFromOtherText", text("no"), asBool(), "bool:true", true},
        ReadCase{"BoolFromZero", longLong(0), asBool(), "bool:false", true},
        ReadCase{"BoolFromFraction", dbl(0.5), asBool(), "bool:true", true},
        ReadCase{"StringMissing", none(), asString(), "string:", false},
        ReadCase{"StringFromLongLong", longLong(-42), asString(), "string:-42", true},
        ReadCase{"StringFromBool", boolean(true), asString(), "string:true", true},
        ReadCase{"StringFromDouble", dbl(2.5), asString(), "string:2.5", true},
        ReadCase{"StringFromNestedRecord", nested(), asString(), "string:", false},
        ReadCase{"StringListExact", texts({"a", "b"}), asStringList(), "list:a,b", true},
        ReadCase{"StringListFromText", text("x"), asStringList(), "list:", false},
        ReadCase{"IntListFromDoubleList", doubles({1.0}), asIntList(), "ints:0", false},
        ReadCase{"NestedFromText", text("x"), asNested(), "null", false},
        ReadCase{"NestedExact", nested(), asNested(), "record", true},
        ReadCase{"IntItemFirst", ints({7, TWO_POW_40}), intItem(1), "ll:1099511627776", true},
        ReadCase{"IntItemNegativeIndex", ints({7, 8}), intItem(-1), "ll:-32768", false},
        ReadCase{"IntItemAtSize", ints({7, 8}), intItem(2), "ll:-32768", false},
        ReadCase{"IntItemOfDoubleList", doubles({7.0}), intItem(0), "ll:-32768", false},
        ReadCase{"IntItemMissing", none(), intItem(0), "ll:-32768", false},
        ReadCase{"DoubleItemAtSize", doubles({1.5}), doubleItem(1), "double:-65335", false},
        ReadCase{"DoubleItemFirst", doubles({1.5}), doubleItem(0), "double:1.5", true},
        ReadCase{"StringItemAtSize", texts({"a"}), stringItem(1), "string:", false},
        ReadCase{"StringItemFirst", texts({"a"}), stringItem(0), "string:a", true},
        ReadCase{"BoolItemSecond", bools({false, true}), boolItem(1), "bool:true", true},
        ReadCase{"BoolItemHugeIndex", bools({true}), boolItem(TWO_POW_32), "bool:false", false},
        ReadCase{"RecordItemFirst", records(2), recordItem(0), "CItem", true},
        ReadCase{"RecordItemAtSize", records(2), recordItem(2), "null", false}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// One write onto a prepared record. Both the setter's answer and the member left behind are
// checked, so a setter that answers false but has already changed something is caught.
struct WriteCase
{
    const char *name;
    Setup setup;
    std::function<bool(CHIntent &)> write;
    bool answer;
    QString after; // type name and value of "m" afterwards
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class HIntentWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(HIntentWrite, StoresOrRefusesUnchanged)
{
    const WriteCase &c = GetParam();
    CHIntent record("CTest");
    c.setup(record);
    // The write happens inside this check, so it must stay ahead of the look at the member below.
    EXPECT_EQ(c.write(record), c.answer);
    // The description carries the type name as well as the value: a long long 5 turned into a
    // double 5 would differ, as "double:5" against "qlonglong:5".
    EXPECT_EQ(describeMember(record, "m").toStdString(), c.after.toStdString());
}

// Lives at namespace scope so that the captureless lambdas of the tables below can name it.
// Sharing it among the cases works because the setters store a clone and leave this record as it
// is; a setter that kept the address would tie the cases together.
CHIntent child("CChild");

// An existing member keeps its type; a write either fits that type or is refused. Of the scalars
// shown, only long long and double accept each other. A double written over a long long is cut
// toward zero, 7.9 to 7 and -7.9 to -7, unlike reads, which round; NaN becomes 0 and 1e300 stops
// at the largest qint64. Null records are refused without creating the member, while a null C
// string is stored as empty text. The explicit length 5 puts a real NUL inside the std::string,
// and only "ab" before it is kept.
INSTANTIATE_TEST_SUITE_P(
    Members, HIntentWrite,
    ::testing::Values(
        WriteCase{"IntCreatesLongLong", none(), [](CHIntent &r) { return r.setInt("m", -7); }, true,
                  "qlonglong:-7"},
        WriteCase{"SameTypeReplaces", text("x"), [](CHIntent &r) { return r.setString("m", "y"); }, true,
                  "QString:y"},
        WriteCase{"BoolOnLongLongRefused", longLong(5), [](CHIntent &r) { return r.setBool("m", true); }, false,
                  "qlonglong:5"},
        WriteCase{"StringOnLongLongRefused", longLong(5), [](CHIntent &r) { return r.setString("m", "6"); },
                  false, "qlonglong:5"},
        WriteCase{"DoubleOnTextRefused", text("x"), [](CHIntent &r) { return r.setDouble("m", 1.0); }, false,
                  "QString:x"},
        WriteCase{"LongLongOnDoubleStoresDouble", dbl(1.5),
                  [](CHIntent &r) { return r.setLongLong("m", TWO_POW_40); }, true, "double:1099511627776"},
        WriteCase{"IntOnDoubleStoresDouble", dbl(1.5), [](CHIntent &r) { return r.setIntValue("m", -3); }, true,
                  "double:-3"},
        WriteCase{"DoubleOnLongLongTruncates", longLong(1), [](CHIntent &r) { return r.setDouble("m", 7.9); },
                  true, "qlonglong:7"},
        WriteCase{"NegativeDoubleOnLongLongTowardZero", longLong(1),
                  [](CHIntent &r) { return r.setDoubleValue("m", -7.9); }, true, "qlonglong:-7"},
        WriteCase{"NanOnLongLongIsZero", longLong(1),
                  [](CHIntent &r) { return r.setDouble("m", std::nan("")); }, true, "qlonglong:0"},
        WriteCase{"HugeDoubleOnLongLongStopsAtLimit", longLong(1),
                  [](CHIntent &r) { return r.setDouble("m", 1e300); }, true, "qlonglong:9223372036854775807"},
        WriteCase{"DoubleOnBoolRefused", boolean(true), [](CHIntent &r) { return r.setDouble("m", 0.0); }, false,
                  "bool:true"},
        WriteCase{"IntListOnStringListRefused", texts({"a"}),
                  [](CHIntent &r) { return r.setIntList("m", IntList{1}); }, false, "QStringList:a"},
        WriteCase{"StringListOnIntListRefused", ints({1}),
                  [](CHIntent &r) { return r.setStringList("m", QStringList{"a"}); }, false, "IntList:1"},
        WriteCase{"DoubleListOnBoolListRefused", bools({true}),
                  [](CHIntent &r) { return r.setDoubleListValue("m", DoubleList{1.0}); }, false, "BoolList:true"},
        WriteCase{"BoolListReplaces", bools({true}),
                  [](CHIntent &r) { return r.setBoolList("m", BoolList{false, true}); }, true,
                  "BoolList:false,true"},
        WriteCase{"NestedOnTextRefused", text("x"), [](CHIntent &r) { return r.setHIntentObject("m", &child); },
                  false, "QString:x"},
        WriteCase{"NestedNullRefused", none(), [](CHIntent &r) { return r.setHIntentObject("m", nullptr); },
                  false, "<missing>"},
        WriteCase{"NestedNullPointerRefused", none(), [](CHIntent &r) { return r.setHIntent("m", HSharedPtr()); },
                  false, "<missing>"},
        WriteCase{"RecordListOnNestedRefused", nested(),
                  [](CHIntent &r) { return r.setHIntentList("m", HIntentList()); }, false, "HSharedPtr:CChild"},
        WriteCase{"NestedOnRecordListRefused", records(1),
                  [](CHIntent &r) { return r.setHIntentObject("m", &child); }, false, "HIntentList:1"},
        WriteCase{"NullCStringIsEmptyText", none(), [](CHIntent &r) { return r.setCString("m", nullptr); }, true,
                  "QString:"},
        WriteCase{"CStringReadAsUtf8", none(),
                  [](CHIntent &r) { return r.setCStringValue("m", "Gr\xc3\xbc\xc3\x9f"); }, true,
                  QString::fromUtf8("QString:Gr\xc3\xbc\xc3\x9f")},
        WriteCase{"StdStringStopsAtNul", none(),
                  [](CHIntent &r) { return r.setStdString("m", std::string("ab\0cd", 5)); }, true, "QString:ab"}),
    [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// An empty member name must be turned down before anything is stored, whatever the type of the
// value.
TEST(HIntentWrite, EmptyNameIsRefusedByEverySetter)
{
    // Each value is one the setter would accept under a proper name, so the empty name is the only
    // ground for a refusal. A newly added setter has to be listed here by hand to be covered.
    const std::vector<std::function<bool(CHIntent &)>> setters = {
        [](CHIntent &r) { return r.setInt("", 1); },
        [](CHIntent &r) { return r.setIntValue("", 1); },
        [](CHIntent &r) { return r.setLongLong("", 1); },
        [](CHIntent &r) { return r.setBool("", true); },
        [](CHIntent &r) { return r.setDouble("", 1.0); },
        [](CHIntent &r) { return r.setString("", "x"); },
        [](CHIntent &r) { return r.setCString("", "x"); },
        [](CHIntent &r) { return r.setStdString("", "x"); },
        [](CHIntent &r) { return r.setStringList("", QStringList{"x"}); },
        [](CHIntent &r) { return r.setIntList("", IntList{1}); },
        [](CHIntent &r) { return r.setDoubleList("", DoubleList{1.0}); },
        [](CHIntent &r) { return r.setBoolList("", BoolList{true}); },
        [](CHIntent &r) { return r.setHIntentObject("", &child); },
        [](CHIntent &r) { return r.setHIntent("", HSharedPtr(new CHIntent("CChild"))); },
        [](CHIntent &r) { return r.setHIntentList("", HIntentList{HSharedPtr(new CHIntent("CChild"))}); },
    };
    // The position printed on failure counts from 0 in the order of the list above: setter 12 is
    // setHIntentObject.
    for (size_t i = 0; i < setters.size(); ++i) {
        // Every setter gets a record of its own, so a member stored wrongly by one is not blamed
        // on those after it.
        CHIntent record("CTest");
        EXPECT_FALSE(setters[i](record)) << "setter " << i;
        // Asking for all names, not for a member called "", also catches a setter that stores the
        // value under some other name.
        EXPECT_TRUE(record.getMemberNames().isEmpty()) << "setter " << i;
    }
}

// One append onto a prepared record, checked like a write: the answer, then the type and content
// of "m".
struct AppendCase
{
    const char *name;
    Setup setup;
    std::function<bool(CHIntent &)> append;
    bool answer;
    QString after;
};

void PrintTo(const AppendCase &c, std::ostream *os) { *os << c.name; }

class HIntentAppend : public ::testing::TestWithParam<AppendCase> {};

// Appending is stricter than setting: a setter creates a missing member, an append does not, and
// it does not turn a scalar into a list either.
TEST_P(HIntentAppend, NeedsAnExistingListOfThatType)
{
    const AppendCase &c = GetParam();
    CHIntent record("CTest");
    c.setup(record);
    EXPECT_EQ(c.append(record), c.answer);
    EXPECT_EQ(describeMember(record, "m").toStdString(), c.after.toStdString());
}

// The item must match the list's type exactly: an integer is not added to a list of doubles,
// although a lone double member would accept one. An empty list still knows its type, so the first
// bool goes into it. A null record is refused and the list keeps its size, while a valid one takes
// it from 1 to 2.
INSTANTIATE_TEST_SUITE_P(
    Members, HIntentAppend,
    ::testing::Values(
        AppendCase{"IntToMissing", none(), [](CHIntent &r) { return r.appendToIntList("m", 1); }, false,
                   "<missing>"},
        AppendCase{"IntKeeps64Bits", ints({1}), [](CHIntent &r) { return r.appendToIntList("m", TWO_POW_40); },
                   true, "IntList:1,1099511627776"},
        AppendCase{"IntToDoubleList", doubles({1.5}), [](CHIntent &r) { return r.appendToIntList("m", 2); },
                   false, "DoubleList:1.5"},
        AppendCase{"DoubleToList", doubles({1.5}), [](CHIntent &r) { return r.appendToDoubleList("m", 2.5); },
                   true, "DoubleList:1.5,2.5"},
        AppendCase{"BoolToList", bools({}), [](CHIntent &r) { return r.appendToBoolList("m", true); }, true,
                   "BoolList:true"},
        AppendCase{"TextToList", texts({"a"}), [](CHIntent &r) { return r.appendToStringList("m", "b"); }, true,
                   "QStringList:a,b"},
        AppendCase{"TextToText", text("a"), [](CHIntent &r) { return r.appendToStringList("m", "b"); }, false,
                   "QString:a"},
        AppendCase{"TextToMissing", none(), [](CHIntent &r) { return r.appendToStringList("m", "b"); }, false,
                   "<missing>"},
        AppendCase{"RecordToMissing", none(), [](CHIntent &r) { return r.appendObjectToHIntentList("m", &child); },
                   false, "<missing>"},
        AppendCase{"RecordToNested", nested(),
                   [](CHIntent &r) { return r.appendToHIntentList("m", HSharedPtr(new CHIntent("CItem"))); },
                   false, "HSharedPtr:CChild"},
        AppendCase{"NullRecord", records(1), [](CHIntent &r) { return r.appendObjectToHIntentList("m", nullptr); },
                   false, "HIntentList:1"},
        AppendCase{"RecordToList", records(1),
                   [](CHIntent &r) { return r.appendToHIntentList("m", HSharedPtr(new CHIntent("CItem"))); }, true,
                   "HIntentList:2"}),
    [](const ::testing::TestParamInfo<AppendCase> &info) { return std::string(info.param.name); });

} // namespace
