// The update manager's stand-in, sim/bin/trelm, against the agent's side of
// the contract: it reads the key line and the input file the agent's crypto
// interface writes, with its own decryption (so a layout fault on either
// side fails here), refuses what it cannot read with exit status 2, records
// each call in a journal outside the root, and leaves the reports, progress
// files and journal files its scenario names, under the root, in the
// layout's places.
#include "trelmfixture.h"

#include "hintent/hintent.h"
#include "platform/cryptointerface.h"
#include "platform/global.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <csignal>
#include <cerrno>

using namespace trelmtest;

namespace {

const QString KEY = QStringLiteral("00112233445566778899aabbccddeeff");
const QString INPUT_FILE = STAGING + QStringLiteral("/stageinputfile.txt");

struct Outcome
{
    bool finished = false;
    int exitCode = -1;
};

class TrelmStandIn : public TrelmTest
{
protected:
    // The input text encrypted under KEY, as the agent writes it.
    void writeInput(const QString &text)
    {
        CCryptoInterface crypto(16);
        ASSERT_EQ(crypto.importKey(CCryptoInterface::SessionKey, KEY, false), 0);
        QString cipher;
        ASSERT_EQ(crypto.encrypt(text, cipher), 0);
        ASSERT_TRUE(CGlobal::writeStringToFile(cipher, INPUT_FILE, 0600));
    }
    static QByteArray exportedKey(bool wrapped)
    {
        CCryptoInterface crypto(16);
        crypto.importKey(CCryptoInterface::SessionKey, KEY, false);
        QString text;
        crypto.exportKey(CCryptoInterface::SessionKey, text, wrapped);
        return text.toLatin1();
    }
    Outcome run(trelmcopy::Layout layout, const QStringList &arguments, const QByteArray &keyText,
                int limitMs = 60000, const QString &rootValue = QString())
    {
        const QString directory = real(STAGING + QStringLiteral("/x64"));
        QByteArray out, err;
        Outcome outcome;
        outcome.finished = CGlobal::runZRTRELMProcess(directory, directory + QLatin1Char('/') + trelmcopy::programName(layout),
                                                      arguments, keyText, out, err, outcome.exitCode, limitMs, rootValue,
                                                      layout == trelmcopy::Layout::New);
        return outcome;
    }
    static QStringList stageArguments() { return {QStringLiteral("-overridedb"), QStringLiteral("-inputfileenc"), INPUT_FILE}; }

    trelmcopy::Journal journal;
};

TEST_F(TrelmStandIn, ReadsTheKeyAndInputTheAgentWrites)
{
    layOut(trelmcopy::Copy{});
    struct Case
    {
        const char *name;
        QString text;        // the input written, when writeInput
        bool writeInput;
        QByteArray keyText;
        int exitCode;
        bool decrypted;
    };
    const Case cases[] = {
        {"the key's own digits", QStringLiteral("SILENT=YES\nSOURCEPATH=/src"), true, exportedKey(false), 0, true},
        {"the key wrapped under the all-zero key", QStringLiteral("SILENT=YES\nSOURCEPATH=/src"), true,
         exportedKey(true), 0, true},
        {"a text of whole blocks (no fill)", QStringLiteral("SOURCEPATH=/abcd"), true, exportedKey(false), 0, true},
        {"an empty text", QString(), true, exportedKey(false), 0, true},
        {"Latin-1 letters", QStringLiteral("SOURCEPATH=/d\u00e4t\u00e4"), true, exportedKey(true), 0, true},
        {"another key", QStringLiteral("SILENT=YES"), true, QByteArray("ffeeddccbbaa99887766554433221100"), 2, false},
        {"a key line that is no hex", QStringLiteral("SILENT=YES"), true, QByteArray("not a key"), 2, false},
        {"no input file", QString(), false, exportedKey(false), 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CGlobal::removeFile(INPUT_FILE);
        if (c.writeInput)
            writeInput(c.text);
        const size_t before = journal.entries().size();
        const Outcome outcome = run(trelmcopy::Layout::New, stageArguments(), c.keyText);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        const std::vector<QJsonObject> entries = journal.entries();
        ASSERT_EQ(entries.size(), before + 1);
        const QJsonValue input = entries.back().value(QStringLiteral("input"));
        EXPECT_EQ(!input.isNull(), c.decrypted);
        if (c.decrypted)
            EXPECT_EQ(input.toString(), c.text);
    }
}

TEST_F(TrelmStandIn, InputThatIsNoCipherTextIsRefused)
{
    layOut(trelmcopy::Copy{});
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"clear text", "SILENT=YES\nSOURCEPATH=/src"},
        {"hex of less than a block", "00112233"},
        {"hex that is not a whole number of blocks", QByteArray(40, 'a')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(INPUT_FILE, c.content);
        const Outcome outcome = run(trelmcopy::Layout::New, stageArguments(), exportedKey(false));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 2);
    }
    // Switches it does not know are refused too, after being recorded.
    writeInput(QStringLiteral("SILENT=YES"));
    const Outcome outcome = run(trelmcopy::Layout::New, {QStringLiteral("-bogus"), QStringLiteral("-inputfileenc"), INPUT_FILE},
                                exportedKey(false));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 2);
    ASSERT_FALSE(journal.entries().empty());
    EXPECT_EQ(journal.entries().back().value(QStringLiteral("argv")).toArray().first().toString(), QStringLiteral("-bogus"));
}

TEST_F(TrelmStandIn, StageRunLeavesWhatItsScenarioSaysInTheNewLayoutsPlaces)
{
    layOut(trelmcopy::Copy{});
    scenario(R"({"stage": {"exit": 3,
        "progress": [{"executiondetails": {"noderesults": {"node": {"status_code": "N1"}}}},
                     {"executiondetails": {"noderesults": {"node": {"status_code": "N2"}}}},
                     {"executiondetails": {"noderesults": {"node": {"status_code": "N3", "status_args": "a,b"}}}}],
        "progressName": "TRELM_Execution_Details_run.xml",
        "report": {"document": {"combinedreport": {"updatetobeappliedreport": {"system": {
            "has_failed_dependencies": false,
            "needs_install": {"component": [{"filename": "a.rpm"}, {"filename": "b.rpm"}]}}}}}},
        "installDetails": {"installdetails": {"NodeReturnCode": 1, "@version": "2"}}}})");
    writeInput(QStringLiteral("SILENT=YES\nSOURCEPATH=/src\nDRYRUN=YES\nREPORTDIR=/stage"));
    const QDateTime started = QDateTime::currentDateTime();

    const Outcome outcome = run(trelmcopy::Layout::New, stageArguments(), exportedKey(true), 60000, QStringLiteral("/src"));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 3);

    const std::vector<QJsonObject> entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value(QStringLiteral("operation")).toString(), QStringLiteral("stage"));
    EXPECT_EQ(entries[0].value(QStringLiteral("program")).toString(), QStringLiteral("trelm_bin_x64"));
    EXPECT_EQ(entries[0].value(QStringLiteral("cwd")).toString(), QStringLiteral("/stage/x64"));
    EXPECT_EQ(entries[0].value(QStringLiteral("TRELM_ROOT")).toString(), QStringLiteral("/src"));
    EXPECT_TRUE(entries[0].value(QStringLiteral("ZRTRELM_ROOT")).isNull());

    // The combined report in REPORTDIR, under the root.
    const HSharedPtr report = CHIntent::loadFromXmlFile(QStringLiteral("/stage/TRELM_Combined_Report_1.xml"));
    ASSERT_TRUE(report);
    const HSharedPtr needsInstall = report->getHIntentByPath(
        {QStringLiteral("updatetobeappliedreport"), QStringLiteral("system"), QStringLiteral("needs_install")});
    ASSERT_TRUE(needsInstall);
    EXPECT_EQ(needsInstall->getHIntentList(QStringLiteral("component")).size(), 2);

    // The execution details hold the last document, each rewrite seen as
    // newer: three writes move the time on by at least two seconds.
    const QString details = QStringLiteral("/var/log/trelm/TRELM_Execution_Details_run.xml");
    const HSharedPtr last = CHIntent::loadFromXmlFile(details);
    ASSERT_TRUE(last);
    const HSharedPtr node = last->getHIntentByPath({QStringLiteral("noderesults"), QStringLiteral("node")});
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getString(QStringLiteral("status_code")), QStringLiteral("N3"));
    EXPECT_GE(QFileInfo(real(details)).lastModified().toMSecsSinceEpoch(), started.toMSecsSinceEpoch() + 2000);

    const HSharedPtr installDetails = CHIntent::loadFromXmlFile(QStringLiteral("/var/log/trelm/localhost/TRELM_InstallDetails.xml"));
    ASSERT_TRUE(installDetails);
    EXPECT_EQ(installDetails->getString(QStringLiteral("NodeReturnCode")), QStringLiteral("1"));
    EXPECT_EQ(installDetails->getString(QStringLiteral("version__attr")), QStringLiteral("2"));

    for (const char *name : {"BaselineDB.pdb-wal", "BaselineDB.pdb-shm", "localhost/Inventory.pdb-wal"})
        EXPECT_TRUE(QFileInfo::exists(real(QStringLiteral("/tmp/ZRTRELM/")) + QLatin1String(name))) << name;
}

TEST_F(TrelmStandIn, OldLayoutNamesAndTheOperationOfEachRun)
{
    layOut(trelmcopy::Copy{trelmcopy::Layout::Old});
    scenario(R"({"deploy": {"exit": 1, "installDetails": "<installdetails><NodeReturnCode>0</NodeReturnCode></installdetails>"},
                 "verify": {"exit": 0, "report": {"document": "<combinedreport/>"}}})");
    const struct
    {
        const char *name;
        QString input;
        QString operation;
        int exitCode;
        QString leaves;
    } cases[] = {
        {"deploy: no dry run", QStringLiteral("SILENT=YES\nSOURCEPATH=/stage"), QStringLiteral("deploy"), 1,
         QStringLiteral("/var/zr/log/localhost/ZRTRELM_InstallDetails.xml")},
        {"verify: a dry run without -overridedb", QStringLiteral("SILENT=YES\nDRYRUN=YES\nREPORTDIR=/stage"),
         QStringLiteral("verify"), 0, QStringLiteral("/stage/ZRTRELM_Combined_Report_1.xml")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeInput(c.input);
        const Outcome outcome = run(trelmcopy::Layout::Old, {QStringLiteral("-inputfileenc"), INPUT_FILE}, exportedKey(false),
                                    60000, QStringLiteral("/src"));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        ASSERT_FALSE(journal.entries().empty());
        const QJsonObject entry = journal.entries().back();
        EXPECT_EQ(entry.value(QStringLiteral("operation")).toString(), c.operation);
        EXPECT_EQ(entry.value(QStringLiteral("program")).toString(), QStringLiteral("zrtrelm_bin_x64"));
        EXPECT_EQ(entry.value(QStringLiteral("ZRTRELM_ROOT")).toString(), QStringLiteral("/src"));
        EXPECT_TRUE(CHIntent::loadFromXmlFile(c.leaves)) << c.leaves.toStdString();
    }
}

TEST_F(TrelmStandIn, FaultsItCanPlay)
{
    layOut(trelmcopy::Copy{});
    writeInput(QStringLiteral("SILENT=YES\nDRYRUN=YES\nREPORTDIR=/stage"));
    const QString first = QStringLiteral("/stage/TRELM_Combined_Report_1.xml");
    const QString second = QStringLiteral("/stage/TRELM_Combined_Report_2.xml");
    const struct
    {
        const char *name;
        const char *scenario;
        int exitCode;
        bool firstReport;
        bool secondReport;
        bool readable;
    } cases[] = {
        {"exit 255", R"({"stage": {"exit": 255, "report": {}}})", 255, true, false, true},
        {"exit 254", R"({"stage": {"exit": 254}})", 254, false, false, false},
        {"exit 253", R"({"stage": {"exit": 253}})", 253, false, false, false},
        {"no report", R"({"stage": {}})", 0, false, false, false},
        {"two reports", R"({"stage": {"report": {"copies": 2}}})", 0, true, true, true},
        {"a cut report", R"({"stage": {"report": {"cut": true, "document": {"combinedreport": {"a": "1", "b": "2"}}}}})", 0,
         true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CGlobal::removeFile(first);
        CGlobal::removeFile(second);
        scenario(c.scenario);
        const Outcome outcome = run(trelmcopy::Layout::New, stageArguments(), exportedKey(false));
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(QFileInfo::exists(real(first)), c.firstReport);
        EXPECT_EQ(QFileInfo::exists(real(second)), c.secondReport);
        EXPECT_EQ(!CHIntent::loadFromXmlFile(first).isNull(), c.readable);
    }
}

TEST_F(TrelmStandIn, HangingRunIsEndedByTheLimitWithNothingLeft)
{
    layOut(trelmcopy::Copy{});
    writeInput(QStringLiteral("SILENT=YES"));
    scenario(R"({"stage": {"hang": true}})");
    const Outcome outcome = run(trelmcopy::Layout::New, stageArguments(), exportedKey(false), HANG_LIMIT_MS);
    EXPECT_FALSE(outcome.finished);
    const std::vector<QJsonObject> entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u) << "the stand-in got as far as its journal before it hung";
    const int pid = entries[0].value(QStringLiteral("pid")).toInt();
    ASSERT_GT(pid, 0);
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the hanging manager was killed and reaped";
}

} // namespace
