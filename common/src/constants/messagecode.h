#pragma once
// The agent's one numbering of results and messages. Executors return a
// MessageCode (0 and 34 count as success); the settings, the controller
// namespaces and the reports carry a code by its name, which is also the last
// component of a full message ID. The names are the texts the stored
// settings and the controller already know, misspellings included.
#include <QString>

#define PEVRA_MESSAGE_CODES(X) \
    X(ComponentFailedToDeploy, 7) \
    X(ZRTRELMUnSupportedOSError, 8) \
    X(StateChangedInServerSettings, 17) \
    X(Success, 34) \
    X(ClearStagingFailed, 35) \
    X(InvalidBaselineUri, 36) \
    X(InvalidBaselineUriDetail, 37) \
    X(InsufficientDiskSpace, 38) \
    X(InsufficientDiskSpaceDetail, 39) \
    X(VirtualMediaMountingFailed, 40) \
    X(VirtualMediaBusy, 41) \
    X(BaselineUriIsNotAnROVAN, 43) \
    X(BaselineUriIsNotAnROVANDetail, 44) \
    X(FileCopyError, 45) \
    X(ZRTRELMExecutionError, 46) \
    X(ZRTRELMInventoryFailed, 47) \
    X(ZRTRELMDeploymentFailed, 48) \
    X(ZRTRELMVersionMismatch, 49) \
    X(TrelmRunningInstanceFound, 50) \
    X(StagingDirectoryValidationFailed, 51) \
    X(StagingDirectoryValidationFailedDetail, 52) \
    X(StagingDirectoryCreationFailed, 53) \
    X(StagingDirectoryCreationFailedDetail, 54) \
    X(StagingTimeOutOccurred, 55) \
    X(RebootError, 56) \
    X(RecoveryStageFailed, 57) \
    X(RecoveryDeployFailed, 58) \
    X(UnknownDataInZRServerSettings, 59) \
    X(ScheduleMissed, 64) \
    X(UnsupportedModeForSchedule, 65) \
    X(InvalidScheduleTime, 66) \
    X(StagedInOnDemandMode, 67) \
    X(StagedInAutoMode, 68) \
    X(DeployedInOnDemandMode, 69) \
    X(DeployedInAutoMode, 70) \
    X(RetryStageAtScheduleTime, 71) \
    X(TRELMSecurityVerficationFailed, 73) \
    X(ActivationFailed, 74) \
    X(ActivationFailedDetail, 75) \
    X(ActivationFailedDueToMissingFiles, 76) \
    X(TRELMDebrandedVersion, 77) \
    X(TRELMPreviousVersion, 78) \
    X(InstallFailedDueToMissingFiles, 79) \
    X(CompSecurityVerficationFailed, 80) \
    X(RebootDetectionFailed, 81) \
    X(WaitingForUpdateManagerInstruction, 82) \
    X(HigherPEVRAModeIsNeeded, 83) \
    X(ZolQueuedUpdatePending, 86) \
    X(ZolQueuedUpdateRebootRequired, 87) \
    X(ZolQueuedUpdateInProgress, 88) \
    X(ZolQueuedUpdateCompleted, 89) \
    X(LegacyAndZolQueuedUpdatesRequested, 90) \
    X(ZolQueuedUpdateDisabled, 91) \
    X(TRELMExecutionError, 101) \
    X(TRELMInventoryFailed, 102) \
    X(TRELMDeploymentFailed, 103) \
    X(StagedInOnDemandZolQueuedMode, 104) \
    X(StagedInAutoZolQueuedMode, 105) \
    X(DeployedInOnDemandZolQueuedMode, 106) \
    X(DeployedInAutoZolQueuedMode, 107) \
    X(TRELMVersionMismatchInHighSecurityMode, 108) \
    X(SystemNotInMaintenanceMode, 109) \
    X(FailedDependencyComponent, 111) \
    X(RebootCouldNotBeHonored, 113) \
    X(PendingRequestAccepted, 114) \
    X(VirtualMediaMountSuccesfull, 115) \
    X(VirtualMediaMountRetry, 116) \
    X(CopyingRequiredFiles, 117) \
    X(LaunchTRELMStaging, 118) \
    X(LaunchTRELMInstall, 119) \
    X(LaunchTRELMVerify, 120) \
    X(StageComponent, 121) \
    X(VerifyStagedFiles, 122) \
    X(RebootingSystem, 123) \
    X(ComponentUptoDate, 126) \
    X(ShutDownError, 129) \
    X(ShuttingDown, 130)

enum MessageCode : int {
#define PEVRA_MESSAGE_CODE_ENUMERATOR(name, value) name = value,
    PEVRA_MESSAGE_CODES(PEVRA_MESSAGE_CODE_ENUMERATOR)
#undef PEVRA_MESSAGE_CODE_ENUMERATOR
};

// The name of a code, or the empty string for a code without one (below 7,
// above 130, the gaps between, and the unnamed results such as 0, 1 and 72).
QString getAuditEventName(int code);
