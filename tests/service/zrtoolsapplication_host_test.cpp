// The application object's host facts: the OS and controller summary
// against the stand-in controller client and the esxcli stand-in, the
// firewall report through the real shell, the provider version test and the
// record read from a JSON file.
#include "hosttools.h"
#include "norvaadapter_fixture.h"

#include "app/zrtoolsapplication.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using adaptertest::Entries;
using testsupport::errorEntry;
using testsupport::infoEntry;

class HostFactsTest : public adaptertest::AdapterTest
{
protected:
    void esxcliState(const QByteArray &state)
    {
        ASSERT_TRUE(hosttools::writeToolState(QString::fromStdString(sim.Root()), QStringLiteral("esxcli"),
                                              QStringLiteral("state.json"), state));
    }
    void esxcliFails()
    {
        ASSERT_TRUE(hosttools::forceToolStatus(QString::fromStdString(sim.Root()), QStringLiteral("esxcli"), 1));
    }
    // The application's own entries since the last call.
    Entries applicationEntries() { return log.takeEntriesOf(QStringLiteral("zrtoolsapplication")); }
    QByteArray runAuditText() { return testsupport::takeRunAuditText(audit); }

    hosttools::StandInsOnPath standIns;
    testsupport::RecordingAuditLogFactory audit;
};

// A summary row as the log shows it: blank-padded to 99, closed by "|".
std::string row(const std::string &text)
{
    return text + std::string(text.size() < 99 ? 99 - text.size() : 0, ' ') + "|";
}

const std::string kRule(100, '-');

struct SummaryCase
{
    const char *name;
    int type;
    float version;
    bool versionReadable;
    const char *hostVersion; // nullptr: esxcli fails
    std::vector<std::string> rows; // empty: nothing logged
};

void PrintTo(const SummaryCase &c, std::ostream *out)
{
    *out << c.name;
}

class SummaryTest : public HostFactsTest, public ::testing::WithParamInterface<SummaryCase>
{
};

TEST_P(SummaryTest, RowsOfTheQueriesThatAnsweredOnTheRunAuditChannel)
{
    const SummaryCase &c = GetParam();
    controller.type = c.type;
    controller.version = c.version;
    controller.versionReadable = c.versionReadable;
    if (c.hostVersion)
        esxcliState(QByteArray("{\"version\": {\"Product\": \"VMware ESXi\", \"Version\": \"") + c.hostVersion +
                    "\"}}");
    else
        esxcliFails();
    zolsimclient::Adapter adapter(controller);
    log.takeEntries();
    runAuditText();
    CZRTOOLSApplication::logSystemDetails(adapter);

    const Entries entries = applicationEntries();
    if (c.rows.empty()) {
        EXPECT_EQ(entries, Entries());
        EXPECT_EQ(runAuditText().indexOf("OS and Zol details"), -1);
        return;
    }
    std::string message = "OS and Zol details:\n" + kRule + "\n";
    for (const std::string &r : c.rows)
        message += r;
    message += kRule;
    EXPECT_EQ(entries, Entries{infoEntry(QString::fromStdString(message))});
    EXPECT_NE(runAuditText().indexOf("OS and Zol details:"), -1);
}

const std::string kLongVersion = "7.0.3-" + std::string(100, '9');

const SummaryCase kSummaryCases[] = {
    {"Type5Firmware230",
     5,
     2.30f,
     true,
     "7.0.3",
     {row("|          ZOL Type: Zol5"), row("|          Firmware Version: 2.30"), row("|          OS Name: VMware ESXi"),
      row("|          OS Version: 7.0.3")}},
    {"Type7HasOnlyTheHostRows",
     7,
     1.10f,
     true,
     "7.0.3",
     {row("|          OS Name: VMware ESXi"), row("|          OS Version: 7.0.3")}},
    {"FirmwareUnreadableHostRowsOnly",
     5,
     0,
     false,
     "6.7.0",
     {row("|          OS Name: VMware ESXi"), row("|          OS Version: 6.7.0")}},
    {"HostUnreadableControllerRowsOnly",
     6,
     3.5f,
     true,
     nullptr,
     {row("|          ZOL Type: Zol6"), row("|          Firmware Version: 3.50")}},
    {"ALongRowIsNotCut",
     7,
     0,
     true,
     kLongVersion.c_str(),
     {row("|          OS Name: VMware ESXi"), "|          OS Version: " + kLongVersion + "|"}},
    {"NeitherAnswersNothingLogged", 7, 0, true, nullptr, {}},
};

INSTANTIATE_TEST_SUITE_P(Application, SummaryTest, ::testing::ValuesIn(kSummaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase> &info) { return std::string(info.param.name); });

// ---- firewall ----

struct FirewallCase
{
    const char *name;
    const char *report; // nullptr: the stand-in's own report from state
    const char *state;
    bool loaded;
    bool enabled;
};

void PrintTo(const FirewallCase &c, std::ostream *out)
{
    *out << c.name;
}

class FirewallTest : public HostFactsTest, public ::testing::WithParamInterface<FirewallCase>
{
};

TEST_P(FirewallTest, BothPhrasesAreFoundIgnoringCase)
{
    const FirewallCase &c = GetParam();
    QByteArray state = c.state;
    if (c.report)
        state = QByteArray("{\"reports\": {\"network firewall get\": \"") + c.report + "\"}}";
    esxcliState(state);
    log.takeEntries();
    bool loaded = false;
    bool enabled = false;
    CZRTOOLSApplication::getFirewallStatus(loaded, enabled);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(enabled, c.enabled);

    const QString path = CSystemPath::resolve(QStringLiteral("/opt/pevra/tmp/pevrafirewallstatus.log"));
    const QString commandLine =
        QStringLiteral("esxcli network firewall get > ") + CGlobal::shellQuote(path) + QStringLiteral(" 2>&1");
    QString report;
    ASSERT_TRUE(CGlobal::readFileToString(report, path));
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    EXPECT_EQ(applicationEntries(),
              (Entries{infoEntry(QStringLiteral("Console log content for the command (%1) is : %2").arg(commandLine, report)),
                       infoEntry(QStringLiteral("Value set for isFirewallLoaded = %1 and isFirewallEnabled = %2 after "
                                                "running system command")
                                     .arg(flag(c.loaded), flag(c.enabled)))}));
}

const FirewallCase kFirewallCases[] = {
    // The stand-in writes esxcli's own report: the shell must have run the
    // redirection, or the file would hold the shell's complaint.
    {"LoadedAndEnabled", nullptr, "{}", true, true},
    {"LoadedNotEnabled", nullptr, "{\"firewall\": {\"Enabled\": false}}", true, false},
    {"CapitalsCount", "   Loaded: TRUE\\n   Enabled: no\\n", "", true, false},
    {"NeitherPhrase", "Firewall is off\\n", "", false, false},
};

INSTANTIATE_TEST_SUITE_P(Application, FirewallTest, ::testing::ValuesIn(kFirewallCases),
                         [](const ::testing::TestParamInfo<FirewallCase> &info) { return std::string(info.param.name); });

TEST_F(HostFactsTest, AnUnreadableFirewallReportLeavesTheAnswersAsPassedIn)
{
    esxcliState("{\"firewall\": {\"Enabled\": false, \"Loaded\": false}}");
    // A directory where the report goes: neither the shell nor the reader can use it.
    ASSERT_TRUE(QDir().mkpath(real(QStringLiteral("/opt/pevra/tmp/pevrafirewallstatus.log"))));
    log.takeEntries();
    for (bool passed : {true, false}) {
        bool loaded = passed;
        bool enabled = passed;
        CZRTOOLSApplication::getFirewallStatus(loaded, enabled);
        EXPECT_EQ(loaded, passed);
        EXPECT_EQ(enabled, passed);
        EXPECT_EQ(applicationEntries(),
                  Entries{errorEntry(QStringLiteral("Failed to read file /opt/pevra/tmp/pevrafirewallstatus.log "))});
    }
}

// ---- versions and schema files ----

TEST(ApplicationVersions, MajorAndMinorBelowTwoFiveAreLower)
{
    const struct {
        const char *version;
        bool lower;
    } cases[] = {
        {"2.4.9", true}, {"1.9", true},       {"", true},      {"a.b", true},      {"2", true},
        {"2.5.0", false}, {"3.0.0-12", false}, {"10.0", false}, {"2.10.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CZRTOOLSApplication::isProviderVersionLowerThan250(QString::fromLatin1(c.version)), c.lower)
            << c.version;
}

class SchemaFileTest : public testsupport::MainLogTest
{
};

TEST_F(SchemaFileTest, TrueMeansTheRecordWasNotTaken)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/data"));
    const struct {
        const char *name;
        const char *content; // nullptr: no file
        bool failed;
    } cases[] = {
        {"missing.json", nullptr, true},
        {"broken.json", "{\"Mode\": ", true},
        {"array.json", "[1, 2]", true},
        {"good.json", "{\"Mode\": \"ondemand\", \"ZRTRELMPID\": 7}", false},
    };
    for (const auto &c : cases) {
        const QString path = QStringLiteral("/opt/pevra/data/") + QLatin1String(c.name);
        if (c.content) {
            QFile file(root.real(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        CHIntent record;
        record.setString(QStringLiteral("Before"), QStringLiteral("kept"));
        EXPECT_EQ(CZRTOOLSApplication::loadRecordFromSchemaFile(path, record), c.failed) << c.name;
        EXPECT_EQ(record.hasMember(QStringLiteral("Before")), c.failed) << c.name;
        if (!c.failed) {
            EXPECT_EQ(record.getString(QStringLiteral("Mode")), QStringLiteral("ondemand"));
            EXPECT_EQ(record.getInt(QStringLiteral("ZRTRELMPID")), 7);
        }
    }
}

} // namespace
