#pragma once
#include "constants/constantfamily.h"

#define PEVRA_RESOURCE_PATH_CONSTANTS(X) \
    X(LEGACY_REST_ROOT, " /rest/v1 ") \
    X(LEGACY_PROVIDERS_URI, "/rest/v1/Providers") \
    X(LEGACY_MANAGERS_URI, "/rest/v1/Managers") \
    X(LEGACY_SYSTEMS_URI, "/rest/v1/Systems") \
    X(LEGACY_REGISTRY_EN_URI, "/rest/v1/registrystore/registries/en/pevrareg.2_6.0") \
    X(LEGACY_REGISTRY_JP_URI, "/rest/v1/registrystore/registries/jp/pevrareg.2_6.0") \
    X(LEGACY_SCHEMA_URI, "/rest/v1/schemastore/en/pevra.2_6.0") \
    X(LEGACY_SETTINGS_SCHEMA_URI, "/rest/v1/schemastore/en/pevrasettings.2_6.0") \
    X(LEGACY_DEPLOY_RESULTS_SCHEMA_URI, "/rest/v1/schemastore/en/pevradeployresults.2_6.0") \
    X(LEGACY_SYSTEM_INVENTORY_SCHEMA_URI, "/rest/v1/schemastore/en/pevrasysteminventory.2_6.0") \
    X(UPDATE_TASK_QUEUE_URI, "/redfish/v1/updateService/updatetaskqueue/") \
    X(TASK_QUEUE_EXPAND_URI_2, "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.") \
    X(COMPONENT_REPOSITORY_EXPAND_URI_2, "/redfish/v1/UpdateService/ComponentRepository/?$expand=.") \
    X(SECURITY_SERVICE_URI_2, "/redfish/v1/Managers/1/SecurityService/") \
    X(CERTIFICATE_AUTHENTICATION_URI, "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/") \
    X(CERTIFICATE_LOGIN_ENABLED_KEY, "CertificateLoginEnabled") \
    X(STRICT_CAC_MODE_KEY, "StrictCACModeEnabled") \
    X(SESSIONS_URI, "/redfish/v1/Sessions/") \
    X(PROVIDER_NS_PATH_2, "/zrpevra") \
    X(SERVER_SETTINGS_PATH_2, "/zrserversettings") \
    X(KEY_LINKS, "links") \
    X(KEY_VIRTUAL_MEDIA, "VirtualMedia") \
    X(KEY_MEDIA_TYPES, "MediaTypes") \
    X(KEY_INSERTED, "Inserted") \
    X(KEY_MEMBER, "Member") \
    X(KEY_MEMBERS, "Members") \
    X(KEY_RESOURCES, "Resources") \
    X(KEY_HREF, "href") \
    X(KEY_TYPE, "Type") \
    X(KEY_FIRMWARE, "Firmware") \
    X(KEY_CURRENT, "Current") \
    X(KEY_VERSION_STRING, "VersionString") \
    X(KEY_FIRMWARE_VERSION, "FirmwareVersion") \
    X(KEY_REGISTER_SEQUENCE, "RegisterSequence") \
    X(KEY_TRUSTED_MODULES, "TrustedModules") \
    X(KEY_OEM, "Oem") \
    X(KEY_STATUS, "Status") \
    X(KEY_STATE, "State") \
    X(VALUE_PRESENT_ENABLED, "PresentEnabled") \
    X(VALUE_ENABLED, "Enabled") \
    X(KEY_ODATA_ID, "@odata.id") \
    X(KEY_ODATA_TYPE, "@odata.type") \
    X(KEY_ODATA_CONTEXT, "@odata.context") \
    X(KEY_EXTENDED_INFO, "@Message.ExtendedInfo") \
    X(KEY_MESSAGE_ID, "MessageId") \
    X(KEY_MAKER, "Zrv") \
    X(KEY_MANAGER, "Manager") \
    X(KEY_EXTERNAL_MANAGER, "ExternalManager") \
    X(KEY_SECURITY_STATE, "SecurityState") \
    X(CONTROLLER_VERSION_SHORT_REGEX, R"re(Zol ([45]) v([0-9]+\.[0-9][0-9]))re") \
    X(KEY_PROVIDER_NS_REF, "zrpevraNSRef") \
    X(KEY_QN_NS_REF, "qnNSRef") \
    X(KEY_PROVIDER_URL, "zrpevraProviderURL") \
    X(KEY_CONTROLLER_FW_VERSION, "ZolFWVersion") \
    X(KEY_CONTROLLER_TYPE, "ZolType") \
    X(KEY_PROVIDER_TYPE, "zrpevraProviderType")

PEVRA_RESOURCE_PATH_CONSTANTS(PEVRA_DEFINE_TEXT_CONSTANT)
