// The error command: who is told of the conflict, at which stage the
// request fails, and what is left in MessageID when nobody is told.
#include "executorsupport.h"

#include "commands/errorcommandexecutor.h"

using namespace executortest;
using settingsstore::kPevraData;
using settingsstore::kSettings;
using testsupport::errorEntry;
using testsupport::infoEntry;

namespace {

const char kBoth[] = "Both legacy mode of update and Zol task update are requested at the same time";
const char kDisabled[] = "There are components in the Zol task queue but enable Zol queue update flag is disabled";
const std::string kEmpty9 = " \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\"";

struct ErrorCase
{
    std::string name;
    const char *requestor;
    const char *requestStatus;
    int code;
    int syncResult;
    std::string printed;
    Journal journal;
    int result;
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class ErrorCommand : public ExecutorTest, public ::testing::WithParamInterface<ErrorCase>
{
};

// The writes of a request failed in state with code.
Journal failed(const char *state, const char *messageName)
{
    return {"clear",
            "set Settings.UpdateSubOperationAllowed=Ignore",
            std::string("set Settings.MessageID=") + messageName,
            std::string("set Settings.RequestStatus=") + state,
            std::string("list Settings.AdditionalMessageIDs=PEVRA.6.9.0.") + messageName + kEmpty9,
            "sync 00"};
}

TEST_P(ErrorCommand, ReportsAndFailsTheRequest)
{
    const ErrorCase &c = GetParam();
    plantDefaults(kPevraData, [&](CHIntent &r) { r.setString("OperationRequestor", c.requestor); });
    plantDefaults(kSettings, [&](CHIntent &r) { r.setString("RequestStatus", c.requestStatus); });
    metadata.syncResult = c.syncResult;
    CErrorCommandExecutor error(false, false, &metadata, nullptr, c.code);
    EXPECT_TRUE(error.isCommandAllowed());
    testsupport::ConsoleCapture console;
    EXPECT_EQ(error.execute(), c.result);
    EXPECT_EQ(console.take(), c.printed);
    EXPECT_EQ(journal, c.journal);
}

const ErrorCase kErrors[] = {
    {"ManagerInLowerCaseFailsTheStage", "zrquinsar", "staging", 90, 0, std::string(kBoth) + "\nStageFailed\n",
     failed("StageFailed", "LegacyAndZolQueuedUpdatesRequested"), 0},
    {"FleetApplianceFailsTheInstall", "Fenlow", "Installing", 91, 0, std::string(kDisabled) + "\nInstallFailed\n",
     failed("InstallFailed", "ZolQueuedUpdateDisabled"), 0},
    {"OperatorIsToldOfTheConflict", "OS Administrator", "Activating", 90, 0,
     std::string(kBoth) + "\nActivateFailed\n", failed("ActivateFailed", "LegacyAndZolQueuedUpdatesRequested"), 0},
    {"OperatorIsNotToldOfDisabledQueuedUpdates", "OS Administrator", "Staging", 91, 0, "",
     {"set Settings.MessageID=ZolQueuedUpdateDisabled"}, 0},
    {"NoStageNoFailure", "Fenlow", "Idle", 90, 0, std::string(kBoth) + "\n", {}, 0},
    {"AnEndedRequestStaysEnded", "Fenlow", "Activated", 91, 0, std::string(kDisabled) + "\n", {}, 0},
    {"AnotherCodeFailsWithoutAMessageOfItsOwn", "ZRQuinsar", "Pending", StagingTimeOutOccurred, 0,
     "StageFailed\n", failed("StageFailed", "StagingTimeOutOccurred"), 0},
    {"AnotherRequestorLeavesTheNameOnly", "someone", "Staging", 90, 0, "",
     {"set Settings.MessageID=LegacyAndZolQueuedUpdatesRequested"}, 0},
    {"ANamelessCodeLeavesAnEmptyName", "", "Staging", 72, 0, "", {"set Settings.MessageID="}, 0},
    {"AFailedSyncIsTheResult", "ZRQuinsar", "Staged", 90, 72, std::string(kBoth) + "\nInstallFailed\n",
     failed("InstallFailed", "LegacyAndZolQueuedUpdatesRequested"), 72},
};

INSTANTIATE_TEST_SUITE_P(Requests, ErrorCommand, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

TEST_F(ExecutorTest, ErrorCommandMessagesAreLoggedInTheAutomaticCycle)
{
    plantDefaults(kPevraData, [](CHIntent &r) { r.setString("OperationRequestor", "ZRQuinsar"); });
    plantDefaults(kSettings, [](CHIntent &r) { r.setString("RequestStatus", "Staging"); });
    CErrorCommandExecutor error(true, false, &metadata, nullptr, 91);
    testsupport::ConsoleCapture console;
    EXPECT_EQ(error.execute(), 0);
    EXPECT_EQ(console.take(), "");
    const settingsstore::Entries entries = executorEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.front(), infoEntry(kDisabled));
    EXPECT_EQ(entries.back(), errorEntry("StageFailed"));
    const HSharedPtr settings = stored(kSettings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getStringValue("RequestStatus"), "StageFailed");
    EXPECT_EQ(settings->getStringValue("MessageID"), "ZolQueuedUpdateDisabled");
}

} // namespace
