#pragma once
#include "constants/constantfamily.h"

#define PEVRA_DATA_SERVICE_CONSTANTS(X) \
    X(PROVIDER_NAME, "ZRPEVRA") \
    X(SETTINGS_NS, "Settings") \
    X(DEPLOY_RESULTS_NS, "DeployResults") \
    X(SYSTEM_INVENTORY_NS, "SystemInventory") \
    X(SERVER_SETTINGS_NS, "ZrServerSettings") \
    X(BASELINE_SETTINGS_NS, "firmwaredriverbaselinesettings") \
    X(QN_TASK_SETTINGS_NS, "qntasksettings") \
    X(TASK_SETTINGS_NS, "tasksettings") \
    X(UPDATE_TASK_QUEUE_NS, "updatetaskqueue") \
    X(TASK_QUEUE_EXPAND_URI, "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.") \
    X(COMPONENT_REPOSITORY_EXPAND_URI, "/redfish/v1/UpdateService/ComponentRepository/?$expand=.") \
    X(REDFISH_ROOT_URI, "/redfish/v1/") \
    X(SECURITY_SERVICE_URI, "/redfish/v1/Managers/1/SecurityService/") \
    X(SECURITY_STATE_NAME, "SecurityState") \
    X(SECURITY_STATE_HIGH_SECURITY, "HighSecurity") \
    X(SECURITY_STATE_SUITE_B, "SuiteB") \
    X(SECURITY_STATE_FIPS, "FIPS") \
    X(CLOUD_MANAGER_NAME, "Skyve") \
    X(BLOB_NAMESPACE, "zrblob") \
    X(REST_TOOL_DIR, "/opt/pevra/rest/usr/sbin/") \
    X(REST_TOOL_PATH, "/opt/pevra/rest/usr/sbin/zolrest") \
    X(REST_TOOL_RAWPOST, "rawpost") \
    X(REST_TOOL_RAWGET, "rawget") \
    X(REST_TOOL_RAWPATCH, "rawpatch") \
    X(REST_TOOL_RAWDELETE, "rawdelete") \
    X(REST_TOOL_RAWPUT, "rawput") \
    X(REST_TOOL_BLOB, "zrgooey") \
    X(REST_TOOL_DOWNLOAD, "downloadcomp") \
    X(REST_TOOL_OUTDIR_OPTION, "--outdir") \
    X(REST_TOOL_E_OPTION, "-e") \
    X(REST_TOOL_BINFILE_OPTION, "--binfile") \
    X(REST_TOOL_F_OPTION, "-f") \
    X(JSON_PAYLOAD_FILE_PREFIX, "JsonPayload") \
    X(REGISTRY_EN_FILE, "../data/PEVRARegistryEN_Redfish.json") \
    X(REGISTER_SEQUENCE_FILE, "../data/PEVRARegisterSequence.json") \
    X(REST_TOOL_C_OPTION, "-c") \
    X(JSON_MEDIA_TYPE, "application/json") \
    X(PROVIDER_NS_PATH, "/zrpevra") \
    X(PROVIDER_NS_PATH_SLASH, "/zrpevra/") \
    X(SERVER_SETTINGS_PATH, "/zrserversettings") \
    X(SERVER_SETTINGS_PATH_SLASH, "/zrserversettings/") \
    X(REST_TOOL_WINDOWS_PATH, "../rest/zolrest.exe")

PEVRA_DATA_SERVICE_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
