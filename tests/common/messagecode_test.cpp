// The names are what the stored settings and the controller compare
// against, so the whole table is checked letter for letter.
#include "constants/messagecode.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

namespace {

const std::map<int, std::string> &expectedNames()
{
    static const std::map<int, std::string> names = {
        {7, "ComponentFailedToDeploy"}, {8, "ZRTRELMUnSupportedOSError"}, {17, "StateChangedInServerSettings"},
        {34, "Success"}, {35, "ClearStagingFailed"}, {36, "InvalidBaselineUri"}, {37, "InvalidBaselineUriDetail"},
        {38, "InsufficientDiskSpace"}, {39, "InsufficientDiskSpaceDetail"}, {40, "VirtualMediaMountingFailed"},
        {41, "VirtualMediaBusy"}, {43, "BaselineUriIsNotAnROVAN"}, {44, "BaselineUriIsNotAnROVANDetail"},
        {45, "FileCopyError"}, {46, "ZRTRELMExecutionError"}, {47, "ZRTRELMInventoryFailed"},
        {48, "ZRTRELMDeploymentFailed"}, {49, "ZRTRELMVersionMismatch"}, {50, "TrelmRunningInstanceFound"},
        {51, "StagingDirectoryValidationFailed"}, {52, "StagingDirectoryValidationFailedDetail"},
        {53, "StagingDirectoryCreationFailed"}, {54, "StagingDirectoryCreationFailedDetail"},
        {55, "StagingTimeOutOccurred"}, {56, "RebootError"}, {57, "RecoveryStageFailed"},
        {58, "RecoveryDeployFailed"}, {59, "UnknownDataInZRServerSettings"}, {64, "ScheduleMissed"},
        {65, "UnsupportedModeForSchedule"}, {66, "InvalidScheduleTime"}, {67, "StagedInOnDemandMode"},
        {68, "StagedInAutoMode"}, {69, "DeployedInOnDemandMode"}, {70, "DeployedInAutoMode"},
        {71, "RetryStageAtScheduleTime"}, {73, "TRELMSecurityVerficationFailed"}, {74, "ActivationFailed"},
        {75, "ActivationFailedDetail"}, {76, "ActivationFailedDueToMissingFiles"}, {77, "TRELMDebrandedVersion"},
        {78, "TRELMPreviousVersion"}, {79, "InstallFailedDueToMissingFiles"}, {80, "CompSecurityVerficationFailed"},
        {81, "RebootDetectionFailed"}, {82, "WaitingForUpdateManagerInstruction"}, {83, "HigherPEVRAModeIsNeeded"},
        {86, "ZolQueuedUpdatePending"}, {87, "ZolQueuedUpdateRebootRequired"}, {88, "ZolQueuedUpdateInProgress"},
        {89, "ZolQueuedUpdateCompleted"}, {90, "LegacyAndZolQueuedUpdatesRequested"}, {91, "ZolQueuedUpdateDisabled"},
        {101, "TRELMExecutionError"}, {102, "TRELMInventoryFailed"}, {103, "TRELMDeploymentFailed"},
        {104, "StagedInOnDemandZolQueuedMode"}, {105, "StagedInAutoZolQueuedMode"},
        {106, "DeployedInOnDemandZolQueuedMode"}, {107, "DeployedInAutoZolQueuedMode"},
        {108, "TRELMVersionMismatchInHighSecurityMode"}, {109, "SystemNotInMaintenanceMode"},
        {111, "FailedDependencyComponent"}, {113, "RebootCouldNotBeHonored"}, {114, "PendingRequestAccepted"},
        {115, "VirtualMediaMountSuccesfull"}, {116, "VirtualMediaMountRetry"}, {117, "CopyingRequiredFiles"},
        {118, "LaunchTRELMStaging"}, {119, "LaunchTRELMInstall"}, {120, "LaunchTRELMVerify"},
        {121, "StageComponent"}, {122, "VerifyStagedFiles"}, {123, "RebootingSystem"}, {126, "ComponentUptoDate"},
        {129, "ShutDownError"}, {130, "ShuttingDown"},
    };
    return names;
}

TEST(MessageCodes, EveryCodeHasItsNameAndNoOtherHasOne)
{
    ASSERT_EQ(expectedNames().size(), 77u);
    for (int code = -300; code <= 300; ++code) {
        const auto it = expectedNames().find(code);
        const std::string expected = it == expectedNames().end() ? std::string() : it->second;
        EXPECT_EQ(getAuditEventName(code).toStdString(), expected) << code;
    }
    for (int code : {INT_MIN, INT_MAX})
        EXPECT_TRUE(getAuditEventName(code).isEmpty()) << code;
    EXPECT_EQ(getAuditEventName(StagingTimeOutOccurred), QStringLiteral("StagingTimeOutOccurred"));
}

} // namespace
