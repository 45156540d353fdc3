#pragma once
#include "constants/constantfamily.h"

#define PEVRA_UPDATE_RESULT_CONSTANTS(X) \
    X(RESULT_UPDATE_FAILED, "UpdateFailed") \
    X(RESULT_SUCCESS_FEEDBACK, "SuccessFeedback") \
    X(RESULT_SUCCESS, "Success") \
    X(RESULT_SYSTEM_RESET_REQUIRED, "SystemResetRequired") \
    X(RESULT_DEVICE_RESET_REQUIRED, "DeviceResetRequired") \
    X(RESULT_ALREADY_UP_TO_DATE, "AlreadyUpToDate") \
    X(RESULT_REPOSITORY_UNAVAILABLE, "UpdateRepositoryUnavailable") \
    X(RESULT_NOT_APPLICABLE, "UpdateNotApplicable") \
    X(RESULT_BAD_PARAMETER, "UpdateBadParameter") \
    X(RESULT_INVALID_OS, "UpdateInvalidOS") \
    X(RESULT_INVALID_FILE, "UpdateInvalidFile") \
    X(RESULT_RESET_REQUIRED, "ResetRequired") \
    X(RESULT_CANCELLED, "UpdateCancelled") \
    X(RESULT_ALREADY_IN_PROGRESS, "UpdateAlreadyInProgress") \
    X(RESULT_DEPENDENCY_FAILURE, "UpdateDependencyFailure") \
    X(RESULT_INTERNAL_ERROR, "InternalError") \
    X(RESULT_TPM_OVERRIDE_ENABLED, "FWFlashTPMOverrideEnabled")

PEVRA_UPDATE_RESULT_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
