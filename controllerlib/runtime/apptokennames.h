#pragma once
// The app-token names that the controller library shares with the agent's
// units: library strings that borrow their literals, so building one costs
// no allocation and destroying one frees nothing. Each including unit holds
// its own copy, built in this order.
#include "runtime/zrsrvstring.h"

#include <cstdlib>

// The controller's address on the host virtual NIC when nothing else names
// one. It belongs to the deployment: ZRV_VNIC_DEFAULT_ADDRESS overrides it
// (see VnicDefaultAddress()).
#define ZRSRV_VNIC_BUILTIN_ADDRESS "169.254.0.2"

#define ZRSRV_APP_TOKEN_NAMES(X) \
    X(VNIC_TPM_NV_AUTH_NAME, "ZRV_VNICTPM_NVAUTH") \
    X(VNIC_BLOB_HEADER_MAGIC, "ZRV_VNIC_HDR") \
    X(VNIC_BLOB_TRAILER_MAGIC, "ZRV_VNIC_TRL") \
    X(VNIC_BLOB_SCHEMA_VERSION, "01") \
    X(VNIC_NAME, "VNIC") \
    X(TPM_REQUEST_HANDLER_NAME, "TPMRequestHandler") \
    X(TPM_UTILITY_NAME, "TPMUtility") \
    X(TPM_UTILITY_NV_IMPL_NAME, "TPMUtilityNVImpl") \
    X(TPM_UTILITY_CFG_IMPL_NAME, "TPMUtilityCFGImpl") \
    X(APP_TOKEN_FIXED_BLOB_NAME, "AppTokenFixedBlob") \
    X(UTIL_NAME, "UTIL") \
    X(VNIC_SCHEME, "vnic:") \
    X(SHA256_NAME, "SHA256") \
    X(NONE_TEXT, "None") \
    X(EMPTY_TEXT, "") \
    X(APP_ACCOUNTS_URI, "/redfish/v1/AccountService/Oem/Zrv/AppAccounts/") \
    X(RECREATE_ACCOUNT_ACTION, "/Actions/ZrvZolAppAccount.RecreateAccount/") \
    X(SESSION_SERVICE_SESSIONS_URI, "/redfish/v1/SessionService/Sessions/") \
    X(REDFISH_ROOT, "/redfish/v1") \
    X(APP_TOKEN_HEADER, "X-Auth-AppToken") \
    X(OEM_KEY, "Oem") \
    X(MAKER_KEY, "Zrv") \
    X(MONIKER_KEY, "Moniker") \
    X(PRODGEN_KEY, "PRODGEN") \
    X(ERROR_KEY, "error") \
    X(EXTENDED_INFO_KEY, "@Message.ExtendedInfo") \
    X(MESSAGE_ARGS_KEY, "MessageArgs") \
    X(VNIC_DEFAULT_ADDRESS, ZRSRV_VNIC_BUILTIN_ADDRESS) \
    X(APP_TOKEN_FILE, "AppToken.dat")

#define ZRSRV_DEFINE_APP_TOKEN_NAME(name, literal) static const zrsrv::String name(literal);
ZRSRV_APP_TOKEN_NAMES(ZRSRV_DEFINE_APP_TOKEN_NAME)
#undef ZRSRV_DEFINE_APP_TOKEN_NAME

// The default virtual-NIC address in use: ZRV_VNIC_DEFAULT_ADDRESS when it is
// set and not empty (tests point it at loopback), else the built-in value.
inline zrsrv::String VnicDefaultAddress()
{
    const char *configured = std::getenv("ZRV_VNIC_DEFAULT_ADDRESS");
    return configured && *configured ? zrsrv::String::Copy(configured) : zrsrv::String(ZRSRV_VNIC_BUILTIN_ADDRESS);
}

// The agent's own identity in the app-token store and towards the
// controller's app accounts: its host application id (the last four
// characters, "06f8", file its token under "/opt/pevra/vital/") and its
// application key, the salt of its token cipher. Both belong to the
// deployment: PEVRA_HOST_APP_ID and PEVRA_APP_KEY override the built-in
// values. The key is never logged.
#define ZRSRV_AGENT_HOST_APP_ID_BUILTIN "cb23e38c-431e-4d06-b0b5-e718bb3206f8"
#define ZRSRV_AGENT_APP_KEY_BUILTIN "akai5Y<l~d_&Y~P3]IJ/B!q@brN*mizW(,#G([p=(4^sYu*-$jS1agLisH?@#iV,{jux5sru"

inline zrsrv::String AgentHostAppId()
{
    const char *configured = std::getenv("PEVRA_HOST_APP_ID");
    return configured && *configured ? zrsrv::String::Copy(configured) : zrsrv::String(ZRSRV_AGENT_HOST_APP_ID_BUILTIN);
}

// The name the agent gives itself as host application; it goes to the
// controller with the id.
#define ZRSRV_AGENT_HOST_APP_NAME "Pevra"

inline zrsrv::String AgentHostAppName() { return zrsrv::String(ZRSRV_AGENT_HOST_APP_NAME); }

inline zrsrv::String AgentApplicationKey()
{
    const char *configured = std::getenv("PEVRA_APP_KEY");
    return configured && *configured ? zrsrv::String::Copy(configured) : zrsrv::String(ZRSRV_AGENT_APP_KEY_BUILTIN);
}
