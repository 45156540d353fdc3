// The settings-file form: what the reader makes of each kind of line and
// which faults end it (with the log line each leaves), and the writer's
// form, its one-line values and its all-or-nothing write.
#include "logentries.h"

#include "config/settingsfilereader.h"
#include "shared/settingsfilewriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using testsupport::infoEntry;

namespace {

// The records as "NAME#id=value" joined by " | ".
std::string describe(const HIntentList &records)
{
    // Joins the records in list order, so a comparison with this text also checks their order; an
    // empty list gives an empty text. The file "[<MODE>]\nautostage" comes out as
    // "MODE#2=autostage".
    std::string text;
    for (const HSharedPtr &r : records) {
        if (!text.empty())
            text += " | ";
        // The conversion to std::string keeps a NUL inside a value, which the case with such a
        // value depends on.
        text += r->getString("parameter_name").toStdString() + "#" +
                std::to_string(r->getLongLong("parameter_index")) + "=" + r->getString("parameter_value").toStdString();
    }
    return text;
}

// Files are named by their system path, such as "/cfg/settings.dat", and root.real() gives the
// place under the test's own root where the bytes really lie. The reader and writer get the system
// path; direct file access in the tests needs the real one.
class SettingsFileTest : public testsupport::MainLogTest
{
protected:
    // The text as a file under the root; its system path.
    QString plant(const std::string &bytes, const char *name = "/cfg/settings.dat")
    {
        // Only this directory is made, so a name passed in has to lie directly inside it.
        root.makeDirectory(QStringLiteral("/cfg"));
        QFile file(root.real(QLatin1String(name)));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The file is opened without the text flag, so line ends and a byte order
        // mark arrive just as the case spells them.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Written by length and not up to the first NUL, so that bytes behind a NUL reach the
        // file.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return QLatin1String(name);
    }
    // The entries since the last call, but the value rules' own lines.
    std::vector<std::string> readerEntries()
    {
        // Taking the entries also empties the log, so a test that needs the value rules' own lines
        // has to call takeEntries() itself instead of this method.
        std::vector<std::string> kept;
        for (const std::string &e : takeEntries())
            if (e.find("Invalid options") == std::string::npos)
                kept.push_back(e);
        return kept;
    }

    // Made quiet, so that refused values print nothing while the cases run; the test of the
    // console output makes its own readers.
    CSettingsFileReader reader{"service/src/settingsfiletest", true};
};

// One file text and what the reader must make of it. When a fault is expected the records column
// stays empty, since the test compares records for successful reads alone.
struct ReadCase
{
    const char *name;
    // A std::string, because one case holds a NUL and has to give its length: 40 bytes for the
    // file and 38 for the expected text. Both numbers must be counted again when that case is
    // edited.
    std::string text;
    bool ok;
    std::string records; // as describe() gives them
    std::string fault;   // the reader's log line, empty for none
};

void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << c.name;
}

class SettingsFileReadTest : public SettingsFileTest, public ::testing::WithParamInterface<ReadCase>
{
};

// Reads the planted text and compares the answer, the records and the reader's log. At most one
// entry is expected, as the reader stops at the first fault; a good file must leave none.
TEST_P(SettingsFileReadTest, ReadsTheEntriesOrStopsAtTheFirstFault)
{
    const ReadCase &c = GetParam();
    HIntentList records;
    EXPECT_EQ(reader.parseConfigFile(plant(c.text), records), c.ok);
    if (c.ok) {
        EXPECT_EQ(describe(records), c.records);
    }
    std::vector<std::string> expected;
    if (!c.fault.empty())
        expected.push_back(infoEntry(QString::fromStdString(c.fault)));
    EXPECT_EQ(readerEntries(), expected);
}

// Exactly the longest permitted reboot message; one more "m" makes the 257 characters that are
// refused. It has to stand above the case table, whose initialisation uses it.
const std::string kLongMessage(256, 'm');

// The rows fix a few rules that are easy to miss. Blanks around a name or value are dropped, but
// those inside stay, so "MO DE" is unknown. A name that gets no value before the next name or the
// end of the file is skipped without a fault, while a second value for one name is a fault. Values
// are handed on as read: "yes" and "all,rewrite" pass the check but keep their spelling. A key
// given twice yields two records in file order.
const ReadCase kReadCases[] = {
    {"EmptyFile", "", true, "", ""},
    {"OnlyBlankAndCommentLines", "# c\n// x\n\n \t \n#[<MODE>]\n", true, "", ""},
    {"KeyInLowerCaseWithBlanks", "  [< mode >]  \nOnDemand\n", true, "MODE#2=OnDemand", ""},
    {"CarriageReturnLineEnds", "[<MODE>]\r\nautostage\r\n", true, "MODE#2=autostage", ""},
    {"ByteOrderMarkInFront", "\xEF\xBB\xBF[<MODE>]\nautostage", true, "MODE#2=autostage", ""},
    {"BlankInsideTheKey", "[<MO DE>]\nOnDemand\n", false, "", "Parameter name MO DE is invalid"},
    {"UnknownKey", "[<colour>]\nred\n", false, "", "Parameter name COLOUR is invalid"},
    {"NothingBetweenTheBrackets", "[<>]\nx\n", false, "", "Parameter name is an empty string; config file incorrect"},
    {"OnlyBlanksBetweenTheBrackets", "[<   >]\nx\n", false, "",
     "Parameter name is an empty string; config file incorrect"},
    {"NameAndValueOnOneLine", "[<MODE>]OnDemand\n", false, "", "Parameter followed by multiple values"},
    {"UnclosedNameIsAValue", "[<MODE\nOnDemand\n", false, "", "Parameter followed by multiple values"},
    {"TwoValuesForOneName", "[<MODE>]\nOnDemand\nAutoStage\n", false, "", "Parameter followed by multiple values"},
    {"NameWithoutValueBeforeAnotherName", "[<MODE>]\n[<SAVELOGS>]\ntrue\n", true, "SAVELOGS#11=true", ""},
    {"NameWithoutValueAtTheEnd", "[<SAVELOGS>]\ntrue\n[<MODE>]\n", true, "SAVELOGS#11=true", ""},
    {"CommentsBetweenNameAndValue", "[<SAVELOGS>]\n// x\n\n# y\nfalse\n", true, "SAVELOGS#11=false", ""},
    {"ModeAuto", "[<MODE>]\nauto\n", false, "", "Parameter value auto for parameter MODE is invalid"},
    {"ForceListKeepsItsCase", "[<force>]\ndowngrade,firmware\n", true, "FORCE#4=downgrade,firmware", ""},
    {"ForceAllKeptAsRead", "[<FORCE>]\nall,rewrite\n", true, "FORCE#4=all,rewrite", ""},
    {"ForceWithAnEmptyItem", "[<FORCE>]\ndowngrade,,firmware\n", false, "",
     "Parameter value downgrade,,firmware for parameter FORCE is invalid"},
    {"RebootAllowedYesKeptAsRead", "[<REBOOTALLOWED>]\nyes\n", true, "REBOOTALLOWED#23=yes", ""},
    {"PollingIntervalOne", "[<POLLINGINTERVALINMINUTES>]\n1\n", false, "",
     "Parameter value 1 for parameter POLLINGINTERVALINMINUTES is invalid"},
    {"PollingIntervalNoNumber", "[<POLLINGINTERVALINMINUTES>]\nten\n", false, "",
     "Parameter value ten for parameter POLLINGINTERVALINMINUTES is invalid"},
    {"PollingIntervalTop", "[<POLLINGINTERVALINMINUTES>]\n1440\n", true, "POLLINGINTERVALINMINUTES#1=1440", ""},
    {"RebootMessageOf256", "[<REBOOTMESSAGE>]\n" + kLongMessage + "\n", true, "REBOOTMESSAGE#8=" + kLongMessage, ""},
    {"RebootMessageOf257", "[<REBOOTMESSAGE>]\n" + kLongMessage + "m\n", false, "",
     "Parameter value " + kLongMessage + "m for parameter REBOOTMESSAGE is invalid"},
    {"BaselineNone", "[<BASELINEURI>]\nnone\n", true, "BASELINEURI#10=none", ""},
    {"BaselineOtherScheme", "[<BASELINEURI>]\nftp://h/sp.iso\n", false, "",
     "Parameter value ftp://h/sp.iso for parameter BASELINEURI is invalid"},
    {"InternalAndUncheckedKeys", "[<ZOLPASSWORD>]\n p w \n[<REQUESTSTATUS>]\nwhatever\n[<DirectDeploy>]\ntrue\n", true,
     "ZOLPASSWORD#26=p w | REQUESTSTATUS#19=whatever | DIRECTDEPLOY#27=true", ""},
    {"ValueHoldingMarkers", "[<REBOOTMESSAGE>]\nsee #3, [<x>] // y\n", true, "REBOOTMESSAGE#8=see #3, [<x>] // y", ""},
    // A NUL neither ends the file nor hides the entries behind it.
    {"NulInsideAValue", std::string("[<REBOOTMESSAGE>]\na\0b\n[<SAVELOGS>]\ntrue\n", 40), true,
     std::string("REBOOTMESSAGE#8=a\0b | SAVELOGS#11=true", 38), ""},
    {"SameKeyTwice", "[<MODE>]\nautostage\n[<mode>]\nondemand\n", true, "MODE#2=autostage | MODE#2=ondemand", ""},
};

INSTANTIATE_TEST_SUITE_P(SettingsFile, SettingsFileReadTest, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// A missing file, a directory and a file that is too large leave the same log line, so a caller
// cannot tell them apart by it.
TEST_F(SettingsFileTest, WhatIsNoReadableFileIsAReadFault)
{
    root.makeDirectory(QStringLiteral("/cfg/directory.dat"));
    // One byte over the limit. The text is nothing but "#", which would count as a comment, so the
    // size is the one thing that can be at fault.
    const QString oversized = plant(std::string(CSettingsFileReader::kMaximumFileSize + 1, '#'), "/cfg/big.dat");
    for (const QString &name : {QStringLiteral("/cfg/missing.dat"), QStringLiteral("/cfg/directory.dat"), oversized}) {
        SCOPED_TRACE(name.toStdString());
        HIntentList records;
        EXPECT_FALSE(reader.parseConfigFile(name, records));
        EXPECT_EQ(readerEntries(), std::vector<std::string>{infoEntry(QStringLiteral("File read operation failed"))});
    }
}

// The quiet flag decides about the console alone. In both rounds the log gets two entries, first
// the rule's and then the reader's.
TEST_F(SettingsFileTest, TheValueRulesSpeakOnTheConsoleUnlessQuiet)
{
    const QString file = plant("[<MODE>]\nauto\n");
    const std::string refusal =
        "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot\n";
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        const CSettingsFileReader r("service/src/settingsfiletest", quiet);
        HIntentList records;
        testsupport::ConsoleCapture console;
        EXPECT_FALSE(r.parseConfigFile(file, records));
        EXPECT_EQ(console.take(), quiet ? std::string() : refusal);
        // The rule's own line comes before the reader's.
        const std::vector<std::string> entries = takeEntries();
        // Stops here when the count is wrong, because back() on an empty vector is undefined.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries.back(), infoEntry(QStringLiteral("Parameter value auto for parameter MODE is invalid")));
    }
}

// LASTBOOTUPTIME is in the settable table and UPDATESUBOPERATIONALLOWED in the internal one, so
// the two lookups need both tables.
TEST_F(SettingsFileTest, KeysAreLookedUpInBothTables)
{
    int id = 0;
    EXPECT_TRUE(reader.getKeyId(QStringLiteral("LASTBOOTUPTIME"), id));
    EXPECT_EQ(id, 30);
    EXPECT_TRUE(reader.getKeyId(QStringLiteral("UPDATESUBOPERATIONALLOWED"), id));
    EXPECT_EQ(id, 29);
    EXPECT_FALSE(reader.getKeyId(QStringLiteral("mode"), id)) << "the caller upper-cases";
}

// ---- the writer ----

TEST_F(SettingsFileTest, TheWriterWritesTwoLinesPerEntryAndNothingElse)
{
    // The writer puts the name down as given, here "DirectDeploy" in mixed case, and the reader
    // turns it into upper case. The null text still gets its own blank line, which keeps the
    // two-line form.
    CSettingsFileWriter writer;
    writer.addBool(QStringLiteral("SAVELOGS"), true);
    writer.addNumber(QStringLiteral("ZRTRELMPID"), -12);
    writer.addText(QStringLiteral("REBOOTMESSAGE"), QString());
    writer.addText(QStringLiteral("DirectDeploy"), QStringLiteral("false"));
    EXPECT_EQ(writer.text().toStdString(),
              "[<SAVELOGS>]\ntrue\n[<ZRTRELMPID>]\n-12\n[<REBOOTMESSAGE>]\n\n[<DirectDeploy>]\nfalse\n");
    root.makeDirectory(QStringLiteral("/cfg"));
    ASSERT_TRUE(writer.writeTo(QStringLiteral("/cfg/out.dat")));
    EXPECT_EQ(testsupport::readAll(root.real(QStringLiteral("/cfg/out.dat"))).toStdString(), writer.text().toStdString());

    // What a reader takes back: the empty value is dropped.
    HIntentList records;
    // The reader skips blank lines, so REBOOTMESSAGE meets the next name before any value and is
    // left out.
    EXPECT_TRUE(reader.parseConfigFile(QStringLiteral("/cfg/out.dat"), records));
    EXPECT_EQ(describe(records), "SAVELOGS#11=true | ZRTRELMPID#18=-12 | DIRECTDEPLOY#27=false");
}

TEST_F(SettingsFileTest, AStoredTextNeverBecomesAnEntryOfItsOwn)
{
    CSettingsFileWriter writer;
    // Written unchanged, this text would put "[<ISSELFUPDATE>]" on a line of its own and the
    // reader would take it for a key. The writer turns the line breaks into blanks, so it stays
    // one value.
    writer.addText(QStringLiteral("REBOOTMESSAGE"), QStringLiteral("bye\n[<ISSELFUPDATE>]\ntrue"));
    // The length 9 is given so that the NUL and the "b" behind it become part of the text; the NUL
    // is written as a blank as well.
    writer.addText(QStringLiteral("STAGINGDIRECTORY"), QString::fromUtf8("/vmfs/a\0b", 9));
    writer.addBool(QStringLiteral("SAVELOGS"), false);
    root.makeDirectory(QStringLiteral("/cfg"));
    ASSERT_TRUE(writer.writeTo(QStringLiteral("/cfg/out.dat")));
    HIntentList records;
    EXPECT_TRUE(reader.parseConfigFile(QStringLiteral("/cfg/out.dat"), records));
    EXPECT_EQ(describe(records),
              "REBOOTMESSAGE#8=bye [<ISSELFUPDATE>] true | STAGINGDIRECTORY#3=/vmfs/a b | SAVELOGS#11=false");
}

// Tries two failing writes, one cut off by a size limit and one aimed at a directory. Both must
// answer false, and the first must leave the earlier content complete.
TEST_F(SettingsFileTest, AWriteThatFailsLeavesTheEarlierFile)
{
    const QString path = plant("[<MODE>]\nautostage\n", "/cfg/kept.dat");
    CSettingsFileWriter writer;
    writer.addText(QStringLiteral("REBOOTMESSAGE"), QString(4096, QLatin1Char('x')));
    {
        // The limit of 100 bytes is far below the 4096 characters to be written. The block ends it
        // before the file is read back and the directory is made.
        testsupport::FileSizeLimit limit(100);
        EXPECT_FALSE(writer.writeTo(path));
    }
    EXPECT_EQ(testsupport::readAll(root.real(path)).toStdString(), "[<MODE>]\nautostage\n");
    root.makeDirectory(QStringLiteral("/cfg/adirectory.dat"));
    EXPECT_FALSE(writer.writeTo(QStringLiteral("/cfg/adirectory.dat")));
    // Hidden files are listed too, as a temporary file could have a name with a leading dot.
    // Directories are not, so the one made above does not appear.
    EXPECT_EQ(QDir(root.real(QStringLiteral("/cfg"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("kept.dat")}) << "no temporary file stays behind";
}

} // namespace
