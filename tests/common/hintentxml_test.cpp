/*
 * Exercises the three XML forms a record can be read from: the attribute form (fromXmlString and
 * loadFromXmlFile), the typed form with Member elements (fromTypedXmlString) and the element form
 * that converts texts to a registered class's members (fromElementXmlString). toXml writes the
 * attribute form when its flag is true and the typed form when it is false, and its output is fed
 * back to the matching reader. In the attribute form an XML attribute becomes a member ending in
 * __attr, and the text of an element that is itself a record becomes one ending in __value. The
 * last tests cover walking nested records by path and copying members between records.
 */
#include "hintent/hintent.h"
#include "hintent/hintentinheritor.h"
#include "recorddescribe.h"
#include "logger_testsupport.h"

#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// A registered class for the element form: declared members of every kind
// the element text is converted into.
class CXmlFormsProbe : public CHIntentClass<CXmlFormsProbe>
{
public:
    // Active record stays off here, so descriptions of this class list just the members set below
    // and whatever a test adds.
    CXmlFormsProbe()
    {
        setClassName("CXmlFormsProbe");
        // 7 is neither zero nor a value the tests supply, so a default kept after failed
        // conversion is recognisable.
        setLongLong("Count", 7);
        setBool("Enabled", false);
        setDouble("Ratio", 0.5);
        // An empty list still fixes the member's type, which is what tells the element reader to
        // convert the incoming texts to integers.
        setIntList("Ports", IntList{});
        setDoubleList("Weights", DoubleList{});
        setBoolList("Flags", BoolList{});
        setString("Name", "default");
    }
};
// The element reader finds the class by the name of the root element, so the registration has to
// be in place before the tests run.
PEVRA_REGISTER_HINTENT_CLASS(CXmlFormsProbe)

const QStringList kValueMembers{"Report__value", "ComponentResults__value", "Component__value"};

// Shaped like the update manager's report: attributes, repeated children,
// text values.
const char kIndentedReport[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- written by the update manager -->
<Report version="2">
  <ComponentResults>
    <Component name="bios">
      <Status>Success</Status>
    </Component>
    <Component name="nic">
      <Status>Failed</Status>
    </Component>
    <Component name="raid">
      <Status>Success</Status>
    </Component>
  </ComponentResults>
  <Message>first</Message>
  <Message><![CDATA[second <b>]]></Message>
  <Reboot/>
</Report>
)";

// The three Component children become one record list and the two Message leaves one text list,
// with the CDATA section read as plain text. The empty Reboot element is an empty String, not a
// missing member. Descriptions list members by name, so the order differs from the document's.
const char kReportRecord[] =
    "Report{ComponentResults:HSharedPtr=ComponentResults{Component:HIntentList["
    "Component{Status:String=\"Success\",name__attr:String=\"bios\"},"
    "Component{Status:String=\"Failed\",name__attr:String=\"nic\"},"
    "Component{Status:String=\"Success\",name__attr:String=\"raid\"}]},"
    "Message:StringList[\"first\",\"second <b>\"],Reboot:String=\"\",version__attr:String=\"2\"}";

// Removes white space lying between one tag's end and the next tag's start. Texts such as "second
// <b>" survive because there the white space does not follow a ">".
QString compact(const char *indented)
{
    QString text = QString::fromUtf8(indented);
    text.replace(QRegExp(">\\s+<"), "><");
    return text.trimmed();
}

// The indented text yields extra __value members that the compact one does not, so kValueMembers
// is passed for the first description and nothing for the second; otherwise both must match the
// same expectation.
TEST(HIntentXml, ReportReadsAlikeIndentedAndCompact)
{
    const HSharedPtr indented = CHIntent::fromXmlString(QString::fromUtf8(kIndentedReport));
    const HSharedPtr packed = CHIntent::fromXmlString(compact(kIndentedReport));
    ASSERT_TRUE(indented);
    ASSERT_TRUE(packed);
    EXPECT_EQ(describeRecord(indented, kValueMembers).toStdString(), kReportRecord);
    EXPECT_EQ(describeRecord(packed).toStdString(), kReportRecord);

    // Indented, an element with attributes and children keeps the white
    // space between its children as its value member.
    const HSharedPtr first = indented->getHIntentByPath({"ComponentResults"})
                                 ->getHIntentListItem("Component", 0);
    // Together the two checks say that the value holds at least one character and that it is all
    // white space.
    EXPECT_EQ(first->getString("Component__value").trimmed(), "");
    EXPECT_FALSE(first->getString("Component__value").isEmpty());
}

// The file is written at root.real(...), but the loader gets the plain path, so the load succeeds
// only if the loader looks below the test root.
TEST(HIntentXml, ReportFileLoadsThroughTheRoot)
{
    testsupport::TempRoot root;
    root.makeDirectory("/var/log/trelm");
    QFile file(root.real("/var/log/trelm/report.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kIndentedReport);
    // Closing flushes the buffered text to disk before the loader opens the file by name.
    file.close();
    EXPECT_EQ(describeRecord(CHIntent::loadFromXmlFile("/var/log/trelm/report.xml"), kValueMembers)
                  .toStdString(),
              kReportRecord);
    // A file that does not exist and an empty path both give a null record.
    EXPECT_FALSE(CHIntent::loadFromXmlFile("/var/log/trelm/missing.xml"));
    EXPECT_FALSE(CHIntent::loadFromXmlFile(""));
}

// An element with neither attributes nor child elements is a leaf and becomes a String; attributes
// or children make it a record. A root that is a leaf has no record of its own, so its text
// becomes a member of an "anonymous" one.
TEST(HIntentXml, AttributeFormStructure)
{
    // On repeats, the first element of a name decides the kind of list. After a record, a leaf is
    // dropped, so <c n="1"/> then <c>t</c> leaves one record in the list. After a leaf, a record
    // adds just its own text, so <c>t</c> then <c><d>u</d></c> gives "t" and an empty text.
    const RecordTextCase cases[] = {
        {"one child record", R"(<r><c n="1"/></r>)", R"(r{c:HSharedPtr=c{n__attr:String="1"}})"},
        {"two child records", R"(<r><c n="1"/><c n="2"/></r>)",
         R"(r{c:HIntentList[c{n__attr:String="1"},c{n__attr:String="2"}]})"},
        {"two leaves", "<r><m>a</m><m>b</m></r>", R"(r{m:StringList["a","b"]})"},
        {"three leaves", "<r><m>a</m><m>b</m><m/></r>", R"(r{m:StringList["a","b",""]})"},
        {"attributes and text without children", R"(<r><v value="7" rev="2">x</v></r>)",
         R"(r{v:HSharedPtr=v{rev__attr:String="2",v__value:String="x",value__attr:String="7"}})"},
        {"root with only text", "<Status>Done</Status>", R"(anonymous{Status:String="Done"})"},
        {"root with attributes and text", R"(<Status code="3">Done</Status>)",
         R"(Status{Status__value:String="Done",code__attr:String="3"})"},
        {"leaf meeting a record", R"(<r><c n="1"/><c>t</c></r>)",
         R"(r{c:HIntentList[c{n__attr:String="1"}]})"},
        {"record meeting a leaf adds its text", R"(<r><c>t</c><c><d>u</d></c></r>)",
         R"(r{c:StringList["t",""]})"},
        {"namespace prefixes dropped", R"(<x:r xmlns:x="urn:a" x:k="v"><x:m>1</x:m></x:r>)",
         R"(r{k__attr:String="v",m:String="1"})"},
        // A child named like its parent must not end the parent early.
        {"same-named child then sibling", "<a><a>x</a><b>y</b></a>", R"(a{a:String="x",b:String="y"})"},
        {"same-named grandchild then parent's sibling", "<r><a><a>1</a></a><b>2</b></r>",
         R"(r{a:HSharedPtr=a{a:String="1"},b:String="2"})"},
        {"same-named child last", "<r><a><a>1</a></a></r>", R"(r{a:HSharedPtr=a{a:String="1"}})"},
        {"empty text", "", "null"},
        {"not XML", "just words", "null"},
        {"cut before the root's end", "<r><m>a</m>", "null"},
        {"mismatched end tag", "<r><m>a</r>", "null"},
    };
    // The cut and mismatched cases have already read a complete <m> when the error shows; the
    // result is still null, not a partly filled record.
    expectRecords(cases, CHIntent::fromXmlString);
}

// All three readers have to return null on extreme depth instead of running out of stack.
TEST(HIntentXml, ReadersRefuseHostileNesting)
{
    const int depth = 100000;
    const QString deep = QString("<a>").repeated(depth) + QString("</a>").repeated(depth);
    EXPECT_FALSE(CHIntent::fromXmlString(deep));
    EXPECT_FALSE(CHIntent::fromElementXmlString(deep));
    // Each repeat opens a CHIntent and a Member, so this text goes 200000 elements deep.
    const QString typed = QString(R"(<CHIntent CType="X"><Member Name="n" Type="CHIntent">)").repeated(depth);
    EXPECT_FALSE(CHIntent::fromTypedXmlString(typed));

    // Shows that ordinary nesting is still accepted, so the refusal above is a limit on depth and
    // not on same-named children.
    const QString shallow = QString("<a>").repeated(50) + QString("</a>").repeated(50);
    EXPECT_TRUE(CHIntent::fromXmlString(shallow));
}

// Builds a fresh record on each call, so callers may change theirs freely. It holds a member of
// each kind the XML forms handle, with values picked to break careless writing: integers beyond 32
// bits, empty texts and empty lists.
HSharedPtr everyMemberType()
{
    HSharedPtr record(new CHIntent("CEvery"));
    record->enableActiveRecord();
    record->setLongLong("count", -(qint64(1) << 40));
    record->setBool("on", true);
    record->setBool("off", false);
    record->setDouble("ratio", 3.14159265);
    // "]]>" would end a CDATA section early, "<&>" is markup if left raw, and the last character
    // needs correct UTF-8.
    record->setString("text", QString::fromUtf8("a ]]> b <&> \xc3\xa9"));
    record->setString("empty", "");
    record->setStringList("names", {"x", "]]>", ""});
    record->setIntList("ports", {443, qint64(1) << 40});
    record->setDoubleList("weights", {0.5, 1e+06});
    record->setBoolList("flags", {true, false});
    record->setStringList("none", {});
    CHIntent inner("CInner");
    inner.setString("k", "v");
    inner.setIntList("deep", {1});
    record->setHIntentObject("inner", &inner);
    HIntentList items;
    // Two items are needed for the attribute form, where a list of one reads back as a single
    // record.
    for (int i = 0; i < 2; ++i) {
        HSharedPtr item(new CHIntent("CItem"));
        item->setLongLong("i", i);
        items << item;
    }
    record->setHIntentList("items", items);
    record->setHIntentList("noItems", {});
    return record;
}

TEST(HIntentXml, TypedFormRoundTripsEveryMemberType)
{
    const HSharedPtr record = everyMemberType();
    // The text is written before ratio is changed below, so the rounding being compared is the
    // writer's own. Class names, standard members and empty lists must all survive, since the
    // descriptions are compared without leaving anything out.
    const HSharedPtr back = CHIntent::fromTypedXmlString(CHIntent::toXml(record, false));
    ASSERT_TRUE(back);
    record->setDouble("ratio", 3.14159); // six significant digits survive
    EXPECT_EQ(describeRecord(back).toStdString(), describeRecord(record).toStdString());
}

// XML cannot carry U+0001 at all and a parser turns a raw carriage return
// into a line feed; neither may cost the document or change the line ends.
TEST(HIntentXml, TextsXmlCannotCarryRawStayReadable)
{
    HSharedPtr record(new CHIntent("CText"));
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01c"
    // would be the single character 0x1c.
    record->setString("text", QString("a\r\nb\x01" "c"));
    record->setStringList("names", {QString("x\x02"), "\r"});
    record->setString("plain", "p");

    // The control characters are dropped, turning "b", U+0001, "c" into "bc", while the carriage
    // returns come back unchanged, even one that is a whole list item.
    EXPECT_EQ(describeRecord(CHIntent::fromTypedXmlString(CHIntent::toXml(record, false))).toStdString(),
              "CText{names:StringList[\"x\",\"\r\"],plain:String=\"p\",text:String=\"a\r\nbc\"}");
    EXPECT_EQ(describeRecord(CHIntent::fromXmlString(CHIntent::toXml(record, true)), {"CText__value"})
                  .toStdString(),
              "CText{names:StringList[\"x\",\"\r\"],plain:String=\"p\",text:String=\"a\r\nbc\"}");
}

// A class name of NULL stands for no record: at the root the result is null, and nested the member
// is left out while reading goes on to b. A missing CType is different, as the record is kept
// under the class name "NULL".
TEST(HIntentXml, TypedFormEdges)
{
    // A value that does not convert skips its own member and nothing else. For Bool, 2 and TRUE
    // read as true and -1 as false. In a list the item tag must fit the list's type, compared
    // without regard to case, so <string>2</string> and the unreadable z fall out and 1 and 3
    // remain.
    const RecordTextCase cases[] = {
        {"blank text", "  \n", "null"},
        {"root is not a record", R"(<Thing CType="X"><Member Name="a" Type="String">x</Member></Thing>)",
         "null"},
        {"null class", R"(<CHIntent CType="NULL"><Member Name="a" Type="LongLong">1</Member></CHIntent>)",
         "null"},
        {"no class", R"(<CHIntent><Member Name="a" Type="LongLong">1</Member></CHIntent>)",
         "NULL{a:LongLong=1}"},
        {"values that do not convert are skipped",
         R"(<CHIntent CType="X"><Member Name="a" Type="LongLong">x</Member><Member Name="b" Type="Double">y</Member><Member Name="c" Type="Bool">2</Member><Member Name="d" Type="Bool">TRUE</Member><Member Name="e" Type="Bool">-1</Member></CHIntent>)",
         "X{c:Bool=true,d:Bool=true,e:Bool=false}"},
        {"nested null record",
         R"(<CHIntent CType="X"><Member Name="n" Type="CHIntent"><CHIntent CType="NULL"><Member Name="a" Type="LongLong">1</Member></CHIntent></Member><Member Name="b" Type="LongLong">2</Member></CHIntent>)",
         "X{b:LongLong=2}"},
        {"unknown type and list items",
         R"(<CHIntent CType="X"><Member Name="a" Type="Blob"><x>1</x></Member><Member Name="l" Type="IntList"><qlonglong>1</qlonglong><string>2</string><QLongLong>3</QLongLong><qlonglong>z</qlonglong></Member></CHIntent>)",
         "X{l:IntList[1,3]}"},
        {"cut document", R"(<CHIntent CType="X"><Member Name="a" Type="LongLong">1</Member>)", "null"},
    };
    expectRecords(cases, CHIntent::fromTypedXmlString);
}

// The __attr suffix turns name__attr into an XML attribute called name, the one-item list becomes
// one Note element, and the standard members are not written.
TEST(HIntentXml, AttributeFormWriterOutput)
{
    HSharedPtr record(new CHIntent("Component"));
    record->enableActiveRecord();
    record->setString("name__attr", "bios");
    record->setStringList("Note", {"a<b"});
    // The writer's own formatting: a line break before the root, none after.
    EXPECT_EQ(CHIntent::toXml(record, true).toStdString(),
              "\n<Component name=\"bios\">\n  <Note><![CDATA[a<b]]></Note>\n</Component>");

    // Read back: scalars as texts, empty lists gone, one-element lists
    // single, attribute members kept.
    const HSharedPtr every = everyMemberType();
    // Shows a member with the suffix surviving the whole trip: written as the attribute id, read
    // back as id__attr.
    every->setString("id__attr", "9");
    // Nested records are written under the member's name, not their class, so CInner returns as
    // inner and the CItem records as items. The writer indents its output, hence the white-space
    // value members to leave out for the three elements that have children.
    EXPECT_EQ(describeRecord(CHIntent::fromXmlString(CHIntent::toXml(every, true)),
                             {"CEvery__value", "inner__value", "items__value"})
                  .toStdString(),
              "CEvery{count:String=\"-1099511627776\",empty:String=\"\",flags:StringList[\"true\",\"false\"],"
              "id__attr:String=\"9\",inner:HSharedPtr=inner{deep:String=\"1\",k:String=\"v\"},"
              "items:HIntentList[items{i:String=\"0\"},items{i:String=\"1\"}],"
              "names:StringList[\"x\",\"]]>\",\"\"],off:String=\"false\",on:String=\"true\","
              "ports:StringList[\"443\",\"1099511627776\"],ratio:String=\"3.14159\","
              "text:String=\"a ]]> b <&> \xc3\xa9\",weights:StringList[\"0.5\",\"1e+06\"]}");

    // Without members the record is written as an empty root element, which the reader treats as a
    // root with only text.
    const HSharedPtr bare(new CHIntent("CBare"));
    EXPECT_EQ(describeRecord(CHIntent::fromXmlString(CHIntent::toXml(bare, true))),
              "anonymous{CBare:String=\"\"}");
    // A null record gives empty text rather than an empty element.
    EXPECT_EQ(CHIntent::toXml(HSharedPtr(), true), "");
}

// Unlike the attribute form, reading starts from an instance of the class registered under the
// root's name, so members absent from the text keep their defaults and texts are converted to the
// declared types.
TEST(HIntentXml, ElementFormConvertsToDeclaredMembers)
{
    // Scalars such as Count are replaced, lists grow item by item, and items that do not convert
    // are skipped: 443, x, 8443 gives [443,8443]. In Flags the word true does not count, leaving
    // [true,false]. Name already holds "default" when its element arrives, so it grows into a list
    // of two. Enabled likewise ignores "yes" and stays false.
    const RecordTextCase cases[] = {
        // Text members grow into lists as in the attribute form, declared
        // or not.
        {"declared members converted",
         "<CXmlFormsProbe><Count>12</Count><Enabled>1</Enabled><Ratio>2.5</Ratio><Ports>443</Ports>"
         "<Ports>x</Ports><Ports>8443</Ports><Weights>0.25</Weights><Flags>1</Flags><Flags>0</Flags>"
         "<Flags>true</Flags><Name>n</Name><Extra>e</Extra></CXmlFormsProbe>",
         "CXmlFormsProbe{Count:LongLong=12,Enabled:Bool=true,Extra:String=\"e\","
         "Flags:BoolList[true,false],Name:StringList[\"default\",\"n\"],Ports:IntList[443,8443],"
         "Ratio:Double=2.5,"
         "Weights:DoubleList[0.25]}"},
        {"text that does not convert keeps the default",
         "<CXmlFormsProbe><Count>many</Count><Ratio>half</Ratio><Enabled>yes</Enabled></CXmlFormsProbe>",
         "CXmlFormsProbe{Count:LongLong=7,Enabled:Bool=false,Flags:BoolList[],Name:String=\"default\","
         "Ports:IntList[],Ratio:Double=0.5,Weights:DoubleList[]}"},
        {"unregistered elements and repeats",
         "<cfg><n>5</n><n>6</n><sub><k>v</k></sub></cfg>",
         "cfg{n:StringList[\"5\",\"6\"],sub:HSharedPtr=sub{k:String=\"v\"}}"},
        {"same-named child then sibling", "<a><a>x</a><b>y</b></a>", R"(a{a:String="x",b:String="y"})"},
        {"root with only text", "<Status>Done</Status>", R"(anonymous{Status:String="Done"})"},
        {"cut document", "<cfg><n>5</n>", "null"},
    };
    // The cfg root matches no registered class in these tests, so its texts stay texts and it
    // reads as the attribute form would.
    expectRecords(cases, CHIntent::fromElementXmlString);
}

TEST(HIntentXml, GetHIntentByPathWalksNestedRecords)
{
    const HSharedPtr report = CHIntent::fromXmlString(
        R"(<Report><Run><Summary><Result>ok</Result></Summary></Run><Item n="1"/><Item n="2"/></Report>)");
    ASSERT_TRUE(report);
    // Each name in the path must lead to a single nested record, from which the next name is
    // looked up.
    const HSharedPtr summary = report->getHIntentByPath({"Run", "Summary"});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->getString("Result"), "ok");
    // The walk hands out the nested record itself.
    summary->setString("Result", "changed");
    EXPECT_EQ(report->getHIntentByPath({"Run", "Summary"})->getString("Result"), "changed");

    // An empty path gives null, not the record the walk started from.
    EXPECT_FALSE(report->getHIntentByPath({}));
    EXPECT_FALSE(report->getHIntentByPath({"Run", "Missing"}));
    EXPECT_FALSE(report->getHIntentByPath({"Run", "Summary", "Result"})); // a text, not a record
    EXPECT_FALSE(report->getHIntentByPath({"Item"}));                     // repeated: a list
}

// The target keeps its class name and the members the source lacks, such as Count and Ports.
// name__attr, the standard members and the excluded Keep stay behind; Status, Codes and Detail are
// added.
TEST(HIntentXml, CopyMembersLeavesAttributesStandardAndExcludedOut)
{
    const HSharedPtr source(new CHIntent("CSource"));
    source->enableActiveRecord();
    source->setLongLong("h_id", 12);
    source->setString("name__attr", "bios");
    source->setString("Status", "Success");
    source->setString("Keep", "from source");
    source->setIntList("Codes", {1, 2});
    CHIntent nested("CNested");
    nested.enableActiveRecord();
    // By the time Detail reaches the target its h_id reads -1 instead of 5: the nested copy has
    // the standard members but not the stored id.
    nested.setLongLong("h_id", 5);
    source->setHIntentObject("Detail", &nested);

    const HSharedPtr target(new CXmlFormsProbe());
    // Both sides hold Keep with different texts, so the result shows whether the exclusion list
    // was respected.
    target->setString("Keep", "target's");
    EXPECT_TRUE(CHIntent::copyMembers(source, target, {"Keep"}));
    EXPECT_EQ(describeRecord(target).toStdString(),
              "CXmlFormsProbe{Codes:IntList[1,2],Count:LongLong=7,"
              "Detail:HSharedPtr=CNested{attachable_id:LongLong=-1,attachable_type:String=\"\","
              "created_at:String=\"\",h_id:LongLong=-1,update_at:String=\"\"},"
              "Enabled:Bool=false,Flags:BoolList[],Keep:String=\"target's\",Name:String=\"default\","
              "Ports:IntList[],Ratio:Double=0.5,Status:String=\"Success\",Weights:DoubleList[]}");
    // The nested record is a separate object in the target, so changing one side leaves the other
    // alone.
    EXPECT_NE(target->getHIntent("Detail"), source->getHIntent("Detail"));

    // False means that nothing was copied, here because the sole member is an attribute; a null
    // source or target gives the same answer.
    const HSharedPtr onlyAttributes(new CHIntent("C"));
    onlyAttributes->setString("x__attr", "1");
    EXPECT_FALSE(CHIntent::copyMembers(onlyAttributes, target, {}));
    EXPECT_FALSE(CHIntent::copyMembers(HSharedPtr(), target, {}));
    EXPECT_FALSE(CHIntent::copyMembers(source, HSharedPtr(), {}));
}

} // namespace
