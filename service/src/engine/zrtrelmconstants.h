#pragma once
#include "constants/constantfamily.h"

// Names of the update manager's copy, reports and working files that the
// update-manager adapter and the progress watcher use (the run switches and
// the input-file lines are in constants/trelminput.h).
#define PEVRA_ZRTRELM_ADAPTER_CONSTANTS(X) \
    X(TRELM_PROGRAM_DIRECTORY, "x64") \
    X(TRELM_REST_DIRECTORY, "rest") \
    X(TRELM_SERVICE_PROGRAM, "trelm_service_x64") \
    X(TRELM_SERVICE_PROGRAM_OLD, "zrtrelm_service_x64") \
    X(TRELM_REST_TOOL, "zolrest") \
    X(TRELM_REST_TOOL_LIBRARY, "zolrest_kivo.so") \
    X(TRELM_REDFISH_CONFIGURATION, "redfish.conf") \
    X(TRELM_LOG_DIRECTORY, "/var/log/trelm") \
    X(TRELM_HOST_LOG_DIRECTORY, "/var/log/trelm/localhost") \
    X(TRELM_HOST_LOG_DIRECTORY_OLD, "/var/zr/log/localhost") \
    X(TRELM_INSTALL_DETAILS_FILE, "TRELM_InstallDetails.xml") \
    X(TRELM_INSTALL_DETAILS_FILE_OLD, "ZRTRELM_InstallDetails.xml") \
    X(TRELM_EXECUTION_DETAILS_PATTERN, "TRELM_Execution_Details*.xml") \
    X(TRELM_DATABASE_DIRECTORY, "/tmp/ZRTRELM/") \
    X(TRELM_DATABASE_WAL_PATTERN, "*.pdb-wal") \
    X(TRELM_DATABASE_SHM_PATTERN, "*.pdb-shm") \
    X(BUNDLE_DESCRIPTION_PATTERN, "bp*.xml") \
    X(BUNDLE_VERSION_RECORD, "version") \
    X(BUNDLE_VERSION_VALUE, "value__attr") \
    X(BUNDLE_VERSION_REVISION, "revision__attr") \
    X(PRODUCTION_SECURITY_STATE, "Production")

PEVRA_ZRTRELM_ADAPTER_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
