/*
 * Pins down the JSON side of CHIntent in both directions: the exact text toJson writes, the
 * records built by fromJsonString, fromJsonValue and fromJsonObject, and what changes when written
 * text is read back. Writer cases build a record through a function and compare text, while reader
 * cases pair a text with the description of the expected record, "null" standing for a refused
 * input. The probe class registers itself at start-up, because one reader case depends on its name
 * being found in the class registry.
 */
#include "hintent/hintent.h"
#include "hintent/hintentinheritor.h"
#include "hintent/recordtext.h"
#include "recorddescribe.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// A registered class whose defaults differ from zero and empty text, so a kept default can be told
// from a value that was lost. The "registered class" case feeds it Count 2.9, Ratio 3 and Name 5:
// Count becomes 2, Ratio stays a Double, and Name refuses the number and keeps "default".
class CJsonFormsProbe : public CHIntentClass<CJsonFormsProbe>
{
public:
    CJsonFormsProbe()
    {
        setClassName("CJsonFormsProbe");
        setLongLong("Count", 7);
        setDouble("Ratio", 0.5);
        setString("Name", "default");
        // Adds the standard members (h_id, attachable_id, attachable_type, created_at, update_at),
        // which therefore appear in the expected description of this class though the constructor
        // does not set them.
        enableActiveRecord();
    }
};
// At namespace scope this runs before main, so the name is known by the time a test reads JSON
// that uses it.
PEVRA_REGISTER_HINTENT_CLASS(CJsonFormsProbe)

using Build = std::function<void(CHIntent &)>;

// The class name matters to descriptions but not to toJson, which does not write it; that is why
// the writer cases can share the default.
HSharedPtr recordWith(const Build &build, const QString &className = QStringLiteral("CRow"))
{
    HSharedPtr record(new CHIntent(className));
    build(*record);
    return record;
}

struct WriteCase
{
    const char *name;
    Build build;
    const char *json;
};

// The comparison is exact, so spacing, member order and number format are all part of the
// contract. Doubles carry six significant digits: 1234567.0 comes out as 1.23457e+06, and a whole
// value such as 2.0 loses its fraction and looks like an integer.
TEST(HIntentJson, ToJsonWritesCompactText)
{
    const double inf = std::numeric_limits<double>::infinity();
    const WriteCase cases[] = {
        {"no members", [](CHIntent &) {}, "{}"},
        {"only standard members", [](CHIntent &r) { r.enableActiveRecord(); }, "{}"},
        {"standard members around one member",
         [](CHIntent &r) { r.setLongLong("A", 5); r.enableActiveRecord(); }, R"({"A":5})"},
        {"negative integer", [](CHIntent &r) { r.setLongLong("a", -42); }, R"({"a":-42})"},
        {"largest integer", [](CHIntent &r) { r.setLongLong("a", std::numeric_limits<qint64>::max()); },
         R"({"a":9223372036854775807})"},
        {"whole double", [](CHIntent &r) { r.setDouble("d", 2.0); }, R"({"d":2})"},
        {"large double", [](CHIntent &r) { r.setDouble("d", 1000000.0); }, R"({"d":1e+06})"},
        {"double rounded to six digits", [](CHIntent &r) { r.setDouble("d", 1234567.0); },
         R"({"d":1.23457e+06})"},
        {"small double", [](CHIntent &r) { r.setDouble("d", 0.00001); }, R"({"d":1e-05})"},
        {"fraction", [](CHIntent &r) { r.setDouble("d", 3.14159265); }, R"({"d":3.14159})"},
        {"infinity", [inf](CHIntent &r) { r.setDouble("d", -inf); }, R"({"d":null})"},
        {"not a number", [](CHIntent &r) { r.setDouble("d", std::nan("")); }, R"({"d":null})"},
        {"bool", [](CHIntent &r) { r.setBool("b", true); }, R"({"b":true})"},
        {"text spelling null", [](CHIntent &r) { r.setString("s", "Null"); }, R"({"s":null})"},
        {"quote backslash line feed", [](CHIntent &r) { r.setString("s", "a\"b\\c\nd"); },
         R"({"s":"a\"b\\c\nd"})"},
        {"other control characters", [](CHIntent &r) { r.setString("s", QString("\x01\t\x1f")); },
         R"({"s":"\u0001\t\u001f"})"},
        {"placeholder in a value", [](CHIntent &r) { r.setString("s", "%1 %2"); }, R"({"s":"%1 %2"})"},
        {"non-ASCII text kept", [](CHIntent &r) { r.setString("s", QString::fromUtf8("\xc3\xa9/")); },
         "{\"s\":\"\xc3\xa9/\"}"},
        {"name with quote", [](CHIntent &r) { r.setLongLong("a\"b\n", 1); }, R"({"a\"b\n":1})"},
        {"text list", [](CHIntent &r) { r.setStringList("l", {"x", "y\""}); }, R"({"l":["x","y\""]})"},
        {"empty list", [](CHIntent &r) { r.setStringList("l", {}); }, R"({"l":[]})"},
        {"int list", [](CHIntent &r) { r.setIntList("l", {1, -2, qint64(1) << 40}); },
         R"({"l":[1,-2,1099511627776]})"},
        {"double list", [inf](CHIntent &r) { r.setDoubleList("l", {0.5, 3.0, inf}); },
         R"({"l":[0.5,3,null]})"},
        {"bool list", [](CHIntent &r) { r.setBoolList("l", {true, false}); }, R"({"l":[true,false]})"},
        {"nested record without its class or standard members",
         [](CHIntent &r) {
             // nested is gone once the function returns, before toJson runs, so this relies on
             // setHIntentObject keeping a copy of its own.
             CHIntent nested("CInner");
             nested.setLongLong("a", 1);
             nested.enableActiveRecord();
             r.setHIntentObject("n", &nested);
         },
         R"({"n":{"a":1}})"},
        {"member holding no record is left out",
         [](CHIntent &r) {
             // The member is first created with a real record, which gives it the HSharedPtr type,
             // and is then emptied in place through the pointer findMemberValue returns.
             r.setHIntentObject("n", &r);
             r.findMemberValue("n")->setValue(HSharedPtr());
         },
         "{}"},
        {"record list",
         [](CHIntent &r) {
             HIntentList list;
             for (int i = 1; i <= 2; ++i) {
                 HSharedPtr item(new CHIntent("CItem"));
                 item->setLongLong("a", i);
                 list << item;
             }
             r.setHIntentList("l", list);
         },
         R"({"l":[{"a":1},{"a":2}]})"},
        {"empty record list", [](CHIntent &r) { r.setHIntentList("l", {}); }, R"({"l":[]})"},
    };
    for (const WriteCase &c : cases) {
        const HSharedPtr record = recordWith(c.build);
        EXPECT_EQ(CHIntent::toJson(*record).toStdString(), c.json) << c.name;
    }
}

// By name, the standard members fall on both sides of m0 to m19: h_id sorts before them and
// update_at after. Skipping them must not leave a comma behind at either end or in the middle.
TEST(HIntentJson, ToJsonSeparatesManyMembersWithCommasOnly)
{
    const HSharedPtr record = recordWith([](CHIntent &r) {
        r.enableActiveRecord();
        for (int i = 0; i < 20; ++i)
            r.setLongLong(QString("m%1").arg(i), i);
    });
    const QString json = CHIntent::toJson(*record);
    EXPECT_FALSE(json.contains(",,"));
    EXPECT_FALSE(json.contains("{,"));
    EXPECT_FALSE(json.contains(",}"));
    EXPECT_FALSE(json.contains(' '));
    // The root object carries no class name in JSON and reads back as "anonymous", so the expected
    // record is renamed to match.
    EXPECT_EQ(describeRecord(CHIntent::fromJsonString(json)),
              describeRecord(recordWith([](CHIntent &r) {
                  r.setClassName("anonymous");
                  for (int i = 0; i < 20; ++i)
                      r.setLongLong(QString("m%1").arg(i), i);
              })));
}

// Integers that fit in qint64 become LongLong. One above the maximum, 9223372036854775808, becomes
// a Double instead of wrapping to a negative number, and 2.0 stays a Double because it is written
// as a real.
TEST(HIntentJson, FromJsonStringFollowsValueKinds)
{
    // A list holds one kind of item, so a mixed array is decided by count after nulls are dropped.
    // Two records and one text give a record list without the text; one record and one text are a
    // tie, which the texts win. An array inside an array voids the whole result, however deep it
    // sits.
    const RecordTextCase cases[] = {
        {"empty text", "", "null"},
        {"empty object", "{}", "null"},
        {"root array", "[1]", "null"},
        {"root text", "\"x\"", "null"},
        {"cut text", R"({"a":1,"b)", "null"},
        {"integer", R"({"a":5})", "anonymous{a:LongLong=5}"},
        {"largest integer", R"({"a":9223372036854775807})", "anonymous{a:LongLong=9223372036854775807}"},
        {"smallest integer", R"({"a":-9223372036854775808})",
         "anonymous{a:LongLong=-9223372036854775808}"},
        {"beyond the signed range keeps its magnitude", R"({"a":9223372036854775808})",
         "anonymous{a:Double=9.2233720368547758e+18}"},
        {"beyond every integer", R"({"a":1e300})", "anonymous{a:Double=1.0000000000000001e+300}"},
        {"whole real", R"({"a":2.0})", "anonymous{a:Double=2}"},
        {"real", R"({"a":-0.25})", "anonymous{a:Double=-0.25}"},
        {"null", R"({"a":null})", R"(anonymous{a:String="null"})"},
        {"bool", R"({"a":false})", "anonymous{a:Bool=false}"},
        {"escaped text", R"({"a":"q\"b\\n\n\u00e9"})", "anonymous{a:String=\"q\"b\\n\n\xc3\xa9\"}"},
        {"comments allowed", "{\"a\":1 /* one */, // two\n\"b\":2}",
         "anonymous{a:LongLong=1,b:LongLong=2}"},
        {"nested object named after its member", R"({"n":{"b":1,"c":{}}})",
         "anonymous{n:HSharedPtr=n{b:LongLong=1,c:HSharedPtr=c{}}}"},
        {"empty array", R"({"a":[]})", "anonymous{a:StringList[]}"},
        {"nulls only", R"({"a":[null,null]})", "anonymous{a:StringList[]}"},
        {"texts and a bool", R"({"a":["x",true,null]})", R"(anonymous{a:StringList["x","true"]})"},
        {"numbers become texts", R"({"a":[1,-2,0.5]})", R"(anonymous{a:StringList["1","-2","0.5"]})"},
        {"more records than texts", R"({"a":[{"b":1},{"b":2},"s"]})",
         "anonymous{a:HIntentList[a{b:LongLong=1},a{b:LongLong=2}]}"},
        {"as many texts as records", R"({"a":[{"b":1},"s"]})", R"(anonymous{a:StringList["s"]})"},
        // A nested object named like a registered class is an instance of it;
        // values of another type follow the setter rules.
        {"registered class", R"({"CJsonFormsProbe":{"Count":2.9,"Ratio":3,"Name":5,"New":"n"}})",
         "anonymous{CJsonFormsProbe:HSharedPtr=CJsonFormsProbe{Count:LongLong=2,Name:String=\"default\","
         "New:String=\"n\",Ratio:Double=3,attachable_id:LongLong=-1,attachable_type:String=\"\","
         "created_at:String=\"\",h_id:LongLong=-1,update_at:String=\"\"}}"},
        {"array inside an array", R"({"a":[[1]]})", "null"},
        {"array inside an array deeper down", R"({"n":{"a":["x",["y"]]}})", "null"},
    };
    expectRecords(cases, CHIntent::fromJsonString);
}

// The two depths bracket the nesting limit: 50 levels must still load, and 100000 must come back
// as a null record rather than exhaust the stack.
TEST(HIntentJson, FromJsonStringRefusesHostileNesting)
{
    const int depth = 100000;
    const QString deep = QString("{\"a\":").repeated(depth) + "1" + QString("}").repeated(depth);
    EXPECT_FALSE(CHIntent::fromJsonString(deep));
    const QString shallow = QString("{\"a\":").repeated(50) + "1" + QString("}").repeated(50);
    EXPECT_TRUE(CHIntent::fromJsonString(shallow));
}

// An empty object is accepted here and gives an empty record, whereas fromJsonString answers null
// for the text "{}".
TEST(HIntentJson, FromJsonValueTakesObjectsOnly)
{
    EXPECT_FALSE(CHIntent::fromJsonValue(Json::Value()));
    EXPECT_FALSE(CHIntent::fromJsonValue(Json::Value(5)));
    EXPECT_FALSE(CHIntent::fromJsonValue(Json::Value(Json::arrayValue)));
    EXPECT_EQ(describeRecord(CHIntent::fromJsonValue(Json::Value(Json::objectValue))), "anonymous{}");

    Json::Value value(Json::objectValue);
    // Both numbers are stored unsigned, so the type is chosen by value: 18446744073709551615
    // exceeds qint64 and becomes a Double, 7 fits and becomes LongLong.
    value["big"] = Json::Value(Json::UInt64(18446744073709551615ull));
    value["small"] = Json::Value(Json::UInt64(7));
    EXPECT_EQ(describeRecord(CHIntent::fromJsonValue(value)),
              "anonymous{big:Double=1.8446744073709552e+19,small:LongLong=7}");

    // Builds [[]]. The value still holds the two good members from above, so a null result shows
    // that one bad member refuses the record as a whole.
    Json::Value nested(Json::arrayValue);
    nested.append(Json::Value(Json::arrayValue));
    value["bad"] = nested;
    EXPECT_FALSE(CHIntent::fromJsonValue(value));
    EXPECT_FALSE(CHIntent::fromJsonObject(value, "CRow")) << "the library's exception must not escape";
}

// The trip keeps values but not types. 2.0 is written as 2 and returns as LongLong, while
// 1000000.0 is written as 1e+06 and stays a Double. Bools in a list return as texts, an empty
// record list as an empty text list, and "NULL" passes through the JSON null to become "null". The
// nested record is named after its member, inner, instead of CInner, and the standard members are
// gone.
TEST(HIntentJson, WrittenTextReadsBackWithTheDocumentedTypeChanges)
{
    const HSharedPtr record = recordWith([](CHIntent &r) {
        r.enableActiveRecord();
        r.setString("text", "a\"b\\c\nd\x01");
        r.setString("word", "NULL");
        r.setDouble("whole", 2.0);
        r.setDouble("big", 1000000.0);
        r.setBoolList("flags", {true, false});
        r.setHIntentList("none", {});
        CHIntent nested("CInner");
        nested.setString("x", "y");
        r.setHIntentObject("inner", &nested);
    });
    EXPECT_EQ(describeRecord(CHIntent::fromJsonString(CHIntent::toJson(*record))).toStdString(),
              "anonymous{big:Double=1000000,flags:StringList[\"true\",\"false\"],"
              "inner:HSharedPtr=inner{x:String=\"y\"},none:StringList[],"
              "text:String=\"a\"b\\c\nd\x01\",whole:LongLong=2,word:String=\"null\"}");
}

TEST(HIntentJson, EscapeJsonStringEscapesEveryControlCharacter)
{
    QString all;
    // Starts at U+0000, so the text has an embedded null character that later steps must carry
    // along.
    for (ushort c = 0; c < 0x20; ++c)
        all += QChar(c);
    const QString escaped = escapeJsonString(all);
    for (const QChar c : escaped)
        EXPECT_GE(c.unicode(), 0x20) << escaped.toStdString();
    Json::Value parsed;
    std::string errors;
    Json::CharReaderBuilder builder;
    // Wrapped in quotes, the escaped text is a complete JSON document, so the parser itself judges
    // whether the escapes are valid.
    const std::string text = ("\"" + escaped + "\"").toStdString();
    // newCharReader hands over ownership; the temporary unique_ptr frees the reader at the end of
    // the statement, and parsed does not depend on it afterwards.
    ASSERT_TRUE(std::unique_ptr<Json::CharReader>(builder.newCharReader())
                    ->parse(text.data(), text.data() + text.size(), &parsed, &errors))
        << errors;
    // The length is passed explicitly because the first character is U+0000; reading up to a
    // terminator would give an empty text.
    EXPECT_EQ(QString::fromUtf8(parsed.asString().data(), int(parsed.asString().size())), all);
}

} // namespace
