// The stage run's own steps around its phases, with stand-ins for the data
// service and the clear-staging executor: the controller's queue, the
// preparation every stage makes before it writes Staging, and the baseline
// URI check, whose refusal shows the URI without its credentials.
#include "executorsupport.h"

#include "staging/stagecommandexecutor.h"

#include <QDir>
#include <QFile>

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kSettings;

namespace {

// A clear-staging executor that answers as the test says and counts its runs.
class ClearStandIn : public CCommandExecutor
{
public:
    ClearStandIn(CPEVRAMetadataInterface *metadata, int answer) : CCommandExecutor(true, true, metadata), m_answer(answer)
    {
    }
    int execute() override
    {
        // Counted on each call, so a test can tell a clear that failed (runs is 1) from one that
        // was not reached (runs is 0).
        ++runs;
        return m_answer;
    }
    bool isCommandAllowed() override { return true; }
    int runs = 0;

private:
    int m_answer;
};

// Recording metadata whose two overridden calls do no work of their own. One returns a planted
// result and the other raises a flag, so a test can steer the first and see that the second took
// place.
class StageMetadata : public RecordingMetadata
{
public:
    using RecordingMetadata::RecordingMetadata;
    int parseZrServerSettings() override { return zrServerSettingsResult; }
    void clearSystemInventory() override { cleared = true; }
    int zrServerSettingsResult = 0;
    bool cleared = false;
};

class StageRun : public ExecutorTest
{
protected:
    // Writes the settings a run starts from, before the executor is built. The delay of 5 and the
    // message "bye" differ from the 60 and "Rebooting this server" that a reset gives, so a test
    // can tell reset options from kept ones.
    void plant(const QString &uri, const QString &requestor, const QString &rebootAction)
    {
        plantDefaults(kSettings, [&](CHIntent &r) {
            r.setString("RequestStatus", "Pending");
            r.setString("OperationMode", "Online");
            r.setString("UriBaseline", uri);
            r.setBool("SaveLogs", false);
            const HSharedPtr options(new CHIntent());
            options->setStringValue(QStringLiteral("Action"), rebootAction);
            options->setIntValue(QStringLiteral("DelaySeconds"), 5);
            options->setStringValue(QStringLiteral("RebootMessage"), QStringLiteral("bye"));
            // The reboot options stored earlier are dropped first, so that the group read back
            // holds the planted values alone.
            r.removeMember("RebootOptions");
            r.setHIntent("RebootOptions", options);
        });
        plantDefaults(kPevraData, [&](CHIntent &r) {
            r.setString("Mode", "ondemand");
            r.setString("OperationRequestor", requestor);
            r.setString("StagingDirectory", "/var/tmp/stage");
            // Any value other than "None" will do here: the preparation writes "None", and the
            // change must be visible.
            r.setString("LastBootUptime", "20260101000000");
        });
    }
    int stage(int clearAnswer, bool queuedUpdate, std::string &console)
    {
        clear = QSharedPointer<ClearStandIn>::create(&metadata, clearAnswer);
        CStageCommandExecutor executor(false, false, nullptr, &metadata, clear, CSecurityUtilitySharedPtr(), false,
                                       queuedUpdate);
        testsupport::ConsoleCapture capture;
        const int result = executor.execute();
        console = capture.take();
        return result;
    }

    // Hides the base fixture's member of the same name, but writes to the same journal and store,
    // so journalHas and localText see what the run did through it.
    StageMetadata metadata{journal, &dataService, &store};
    QSharedPointer<ClearStandIn> clear;
};

// The clear fails here, yet the queued-updates notice still follows it on the console. The empty
// journal and the untouched inventory show that the run ended before the common preparation.
TEST_F(StageRun, QueuedUpdatesOnlyClearTheStagingDirectory)
{
    plant(QStringLiteral("https://h/b.iso"), QStringLiteral("OS Administrator"), QStringLiteral("Always"));
    std::string console;
    EXPECT_EQ(stage(1, true, console), 1);
    EXPECT_EQ(console, "Failed to clear staging directory\n"
                       "Zol queued updates mode is enabled, staging operation is not required\n");
    EXPECT_EQ(clear->runs, 1);
    EXPECT_FALSE(metadata.cleared);
    EXPECT_TRUE(journal.empty());
}

// A request the infrastructure manager placed must be understood before
// anything is prepared: the failure is recorded without Staging before it.
TEST_F(StageRun, AnUnreadableManagerRequestFailsBeforeStaging)
{
    plant(QStringLiteral("https://h/b.iso"), QStringLiteral("zrquinsar"), QStringLiteral("Always"));
    metadata.zrServerSettingsResult = 1;
    std::string console;
    EXPECT_EQ(stage(0, false, console), UnknownDataInZRServerSettings);
    EXPECT_EQ(console, "PEVRA could not understand request received from ZRV Quinsar. Staging failed\n");
    EXPECT_TRUE(journalHas("set Settings.MessageID=UnknownDataInZRServerSettings"));
    EXPECT_TRUE(journalHas("set Settings.RequestStatus=StageFailed"));
    EXPECT_FALSE(journalHas("set Settings.RequestStatus=Staging"));
    // The manager's request is read before the staging directory is cleared, so a refusal at this
    // point leaves that directory as it was.
    EXPECT_EQ(clear->runs, 0);
    // What every stage resets came first.
    EXPECT_TRUE(metadata.cleared);
    EXPECT_EQ(localText(QStringLiteral("CPEVRAData"), "LastBootUptime"), QStringLiteral("None"));
    const HSharedPtr options = metadata.getHIntent(QStringLiteral("Settings"), QStringLiteral("RebootOptions"));
    ASSERT_TRUE(options);
    // The planted "Always", 5 and "bye" were all replaced, so the reset covers the whole group and
    // not just the action.
    EXPECT_EQ(options->getStringValue(QStringLiteral("Action")), QStringLiteral("IfNeeded"));
    EXPECT_EQ(options->getInt(QStringLiteral("DelaySeconds")), 60);
    EXPECT_EQ(options->getStringValue(QStringLiteral("RebootMessage")), QStringLiteral("Rebooting this server"));
}

// Counterpart of the reset above: with the action "No" the planted delay of 5 survives as well, so
// the group is left alone as a whole. The clear comes before Staging is written, hence no Staging
// in the journal.
TEST_F(StageRun, AFailedClearEndsTheRunWithTheRebootChoiceNoKept)
{
    plant(QStringLiteral("https://h/b.iso"), QStringLiteral("OS Administrator"), QStringLiteral("No"));
    std::string console;
    EXPECT_EQ(stage(1, false, console), ClearStagingFailed);
    EXPECT_EQ(console, "Could not clear the staging directory. Staging failed\n");
    EXPECT_FALSE(journalHas("set Settings.RequestStatus=Staging"));
    const HSharedPtr options = metadata.getHIntent(QStringLiteral("Settings"), QStringLiteral("RebootOptions"));
    ASSERT_TRUE(options);
    EXPECT_EQ(options->getStringValue(QStringLiteral("Action")), QStringLiteral("No"));
    EXPECT_EQ(options->getInt(QStringLiteral("DelaySeconds")), 5);
}

// One URI the check must refuse, with the form in which it may be shown. The mask stands for the
// user, the password and the "@" after them: "u:secret@h" becomes "<********>h".
struct UriCase
{
    std::string name;
    const char *uri;
    const char *shown; // the URI as the refusal's detail carries it
};

void PrintTo(const UriCase &c, std::ostream *os)
{
    *os << c.name;
}

class RefusedUri : public StageRun, public ::testing::WithParamInterface<UriCase>
{
};

// The URI is refused after Staging was written, before any mount; its
// password reaches neither the controller, the console nor the log.
TEST_P(RefusedUri, IsShownMaskedAndNothingIsMounted)
{
    const UriCase &c = GetParam();
    plant(QLatin1String(c.uri), QStringLiteral("OS Administrator"), QStringLiteral("IfNeeded"));
    std::string console;
    EXPECT_EQ(stage(0, false, console), InvalidBaselineUri);
    // The progress line comes first because Staging is already recorded when the URI is looked at.
    EXPECT_EQ(console, "Staging in progress...\nInvalid baselineuri provided. Staging failed\n");
    EXPECT_TRUE(journalHas("set Settings.RequestStatus=Staging"));
    EXPECT_TRUE(journalHas("set Settings.RequestStatus=StageFailed"));
    EXPECT_TRUE(journalHas(std::string("list Settings.AdditionalMessageIDs=PEVRA.6.9.0.InvalidBaselineUriDetail[") +
                           c.shown + "] \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\""));
    // Looks through the complete journal, not just the detail, since another recorded value could
    // carry the URI too. The empty URI has no password, so that case passes here without proving
    // anything.
    for (const std::string &entry : journal)
        EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
    EXPECT_FALSE(testsupport::readAll(logPath()).contains("secret"));
}

// The first case has an accepted ending but the wrong scheme, the second the right scheme but the
// wrong ending, so each rule is tested on its own. The empty URI must give an empty detail,
// without a mask.
const UriCase kUriCases[] = {
    {"OtherScheme", "ftp://u:secret@h/b.iso", "ftp://<********>h/b.iso"},
    {"NotAnImage", "https://u:secret@h/b.img", "https://<********>h/b.img"},
    {"Empty", "", ""},
};

// The case name becomes part of the test's name, so it must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedUri, ::testing::ValuesIn(kUriCases),
                         [](const ::testing::TestParamInfo<UriCase> &info) { return info.param.name; });

} // namespace
