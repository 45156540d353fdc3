#include "vnic/appaccounts.h"

#include "apptoken/apptokenstore.h"
#include "crypto/cryptoruntime.h"
#include "redfish/client.h"
#include "runtime/apptokennames.h"
#include "runtime/jsonobjecttext.h"
#include "runtime/secretstring.h"
#include "vnic/vnic.h"

#include <rapidjson/error/en.h>

#include <cstring>

namespace Zol {
namespace VNIC {

using zrsrv::crypto::Log;

namespace {

const size_t kHostAppIdLength = 36;
const size_t kAppTokenLength = 32;
const int kIdTail = 4;
const char kExpandQuery[] = "?$expand=.";
const char kNoName[] = "NA";

zrsrv::String Tail(const zrsrv::String &hostAppId)
{
    return hostAppId.Right(kIdTail);
}

// The record fields by what they mean.
const zrsrv::String &SaltOf(const StringQuad &login) { return login.first; }
const zrsrv::String &UserOf(const StringQuad &login) { return login.second; }
const zrsrv::String &PasswordOf(const StringQuad &login) { return login.third; }
const zrsrv::String &OwnerAuthOf(const StringQuad &login) { return login.fourth; }

StringQuad UserLogin(const zrsrv::String &userName, const zrsrv::String &password, const zrsrv::String &ownerAuth)
{
    StringQuad login;
    login.second = userName;
    login.third = password;
    login.fourth = ownerAuth;
    login.flag = 0;
    return login;
}

StringQuad AppTokenLogin(const zrsrv::String &salt)
{
    StringQuad login;
    login.first = salt;
    login.flag = 1;
    return login;
}

// What every operation that logs in needs of its record; the name only
// where the operation matches by it.
bool LoginRecordIsComplete(const zrsrv::String &hostAppId, const zrsrv::String *hostAppName,
                           const StringQuad &login)
{
    if (hostAppId.GetLength() != kHostAppIdLength || (hostAppName && hostAppName->IsEmpty()))
        return false;
    if (login.flag)
        return !SaltOf(login).IsEmpty();
    return !UserOf(login).IsEmpty() && !PasswordOf(login).IsEmpty();
}

// An account id from the controller goes into request paths: only one
// plain path segment may, or the id could point a DELETE or a recreate
// at another resource.
bool IsPlainSegment(const zrsrv::String &id)
{
    if (id.IsEmpty() || id == zrsrv::String(".") || id == zrsrv::String(".."))
        return false;
    for (size_t i = 0; i < id.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (c <= 0x20 || c >= 0x7F || std::strchr("/?#%\\", c))
            return false;
    }
    return true;
}

// The controller's accounts are told apart by the last four characters of
// the host application id, and by the name where one is given.
bool Matches(const StringPair &account, const zrsrv::String &hostAppId, const zrsrv::String &hostAppName)
{
    return Tail(account.first) == Tail(hostAppId) && (hostAppName.IsEmpty() || account.second == hostAppName);
}

const zrsrv::String *FindAccount(const AppAccountMap &accounts, const zrsrv::String &hostAppId,
                                 const zrsrv::String &hostAppName)
{
    for (const auto &entry : accounts)
        if (Matches(entry.second, hostAppId, hostAppName))
            return &entry.first;
    return nullptr;
}

bool IsSessionStatus(int32_t status)
{
    return status >= 200 && status <= 206;
}

const rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>> *
Member(const rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>> &object,
       const char *name)
{
    if (!object.IsObject())
        return nullptr;
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

zrsrv::String StringOf(const rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>> &value)
{
    zrsrv::String text;
    text.Assign(value.GetString(), value.GetStringLength());
    return text;
}

// The token with every character but the last four written as '*'.
zrsrv::String Masked(const zrsrv::String &token)
{
    zrsrv::String masked;
    const size_t shown = token.GetLength() < kIdTail ? token.GetLength() : kIdTail;
    for (size_t i = 0; i + shown < token.GetLength(); ++i)
        masked.AppendBytes("*", 1);
    masked.AppendBytes(token.GetText() + token.GetLength() - shown, shown);
    return masked;
}

zrsrv::String AccountBody(JsonObjectText &body, const zrsrv::String &hostAppName, const zrsrv::String &hostAppId)
{
    body.Add("HostAppName", hostAppName).Add("HostAppId", hostAppId);
    return body.Text();
}

// Creation could not keep the account it made: it goes again, in the
// same session, whatever that answers.
void DeleteCreatedAccount(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, redfish::Client &client,
                          const TPMLogContext &log)
{
    AppAccountMap accounts;
    if (FetchAndParseAppAccounts(hostAppId, client, log, accounts) == ZRSRV_RC_Success)
        FindAndDeleteAppAccountInZOL(hostAppId, hostAppName, accounts, client, log);
}

// The client named "vnic:" once the virtual NIC answers.
int ConnectToVnic(redfish::Client &client, const TPMLogContext &log)
{
    int rc = ReadyToUse();
    if (rc != ZRSRV_RC_Success) {
        log.Error("ReadyToUse failed");
        return rc;
    }
    rc = client.SetServerName(VNIC_SCHEME.GetText());
    if (rc != ZRSRV_RC_Success)
        Log(ZRV_DEBUG_ERROR, "VNIC::RedfishLogin: SetServerName failed, %s (%d)\n", redfish::Client::GetErrorText(rc),
            rc);
    return rc;
}

// Removal is lenient towards the controller: its failure only warns, and
// the stored token goes all the same. The store's code is the result.
int RemoveStoredToken(const zrsrv::String &hostAppId, int controllerResult, const TPMLogContext &log)
{
    if (controllerResult != ZRSRV_RC_Success)
        log.Warn("RemoveAppTokenZOL failed");
    const int rc = RemoveAppTokenTPM(hostAppId);
    if (rc != ZRSRV_RC_Success)
        log.Error("RemoveAppTokenTPM failed");
    else
        log.Info("End");
    return rc;
}

// The request and the check of its answer. A failed request logs
// failureFormat with the transport's error text and code after its own
// arguments (the path, the id's tail, as the format names them); an answer
// that is no session answer logs invalidLine.
template <typename... Args>
int CheckedRequest(redfish::Client &client, const char *method, const zrsrv::String &path, const zrsrv::String *body,
                   const zrsrv::String &hostAppId, const TPMLogContext &log, const char *invalidLine,
                   zrsrv::HttpResponse &response, const char *failureFormat, Args... formatArgs)
{
    int rc = client.Transaction(method, path.GetText(), nullptr, body ? body->GetText() : nullptr,
                                body ? body->GetLength() : 0, &response);
    if (rc != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, failureFormat, formatArgs..., redfish::Client::GetErrorText(rc), rc);
        return rc;
    }
    rc = IsValidRedfishResponse(hostAppId, response);
    if (rc != ZRSRV_RC_Success)
        log.Error(invalidLine);
    return rc;
}

// The answer's JSON document; invalidLine logged when it holds none.
int ParsedAnswer(const zrsrv::HttpResponse &response, JsonDocument &document, const TPMLogContext &log,
                 const char *invalidLine)
{
    if (GetJSON(response, document))
        return ZRSRV_RC_Success;
    log.Error(invalidLine);
    return ZRSRV_RC_InvalidDataFormat;
}

// A login's result, then, logged in, the controller's accounts.
int FetchAfterLogin(int loginResult, const zrsrv::String &hostAppId, redfish::Client &client,
                    const TPMLogContext &log, AppAccountMap &accounts)
{
    if (loginResult != ZRSRV_RC_Success) {
        log.Error("RedfishLogin failed");
        return loginResult;
    }
    const int rc = FetchAndParseAppAccounts(hostAppId, client, log, accounts);
    if (rc == ZRSRV_RC_Success)
        log.Info("End");
    return rc;
}

// What creating or recreating an account needs of its caller.
bool AccountRequestIsComplete(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                              const zrsrv::String &salt, const zrsrv::String &userName, const zrsrv::String &password,
                              const TPMLogContext &log)
{
    if (hostAppId.IsEmpty() || hostAppName.IsEmpty() || salt.IsEmpty() || userName.IsEmpty() || password.IsEmpty() ||
        hostAppId.GetLength() != kHostAppIdLength) {
        log.Error("InvalidParameter");
        return false;
    }
    return true;
}

} // namespace

int IsValidRedfishResponse(const zrsrv::String &hostAppId, const zrsrv::HttpResponse &response)
{
    const TPMLogContext log(VNIC_NAME, "IsValidRedfishResponse", hostAppId);
    log.Info("Start");
    if (!IsJSONResponse(response)) {
        log.Error("Response is not JSON Format");
        return ZRSRV_RC_InvalidDataFormat;
    }
    if (!IsSessionStatus(response.status)) {
        Log(ZRV_DEBUG_ERROR, "VNIC::IsValidRedfishResponse: hostAppId:%s ERROR: Response not OK, %d\n",
            Tail(hostAppId).GetText(), response.status);
        return ZRSRV_RC_HttpErrorStatus;
    }
    log.Info("End");
    return ZRSRV_RC_Success;
}

int GetReactivatedAppToken(const JsonDocument &document, const TPMLogContext &log, zrsrv::String &token)
{
    const auto *error = Member(document, ERROR_KEY.GetText());
    if (!error || !error->IsObject()) {
        log.Error("\"error\" not found in the response.");
        return ZRSRV_RC_InvalidData;
    }
    const auto *info = Member(*error, EXTENDED_INFO_KEY.GetText());
    if (!info || !info->IsArray()) {
        log.Error("\"Message.ExtendedInfo\" not found in the response.");
        return ZRSRV_RC_InvalidData;
    }
    for (const auto &entry : info->GetArray()) {
        const auto *args = Member(entry, MESSAGE_ARGS_KEY.GetText());
        if (!args || !args->IsArray())
            continue;
        for (const auto &arg : args->GetArray()) {
            if (!arg.IsString() || arg.GetStringLength() != kAppTokenLength)
                continue;
            WipeString(token);
            token = StringOf(arg);
            log.Info(std::string("Successfully received reactivated AppToken from Zol ") + Masked(token).GetText());
        }
    }
    if (token.IsEmpty()) {
        log.Error("Reactivated AppToken not found in Zol Reponse");
        return ZRSRV_RC_NotFound;
    }
    return ZRSRV_RC_Success;
}

bool GetJSON(const zrsrv::HttpResponse &response, JsonDocument &document)
{
    if (!IsJSONResponse(response))
        return false;
    // Iterative parsing: a deeply nested answer cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(response.body.GetText(), response.body.GetLength());
    return !document.HasParseError() && !document.IsNull();
}

int RedfishLogin(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                 redfish::Client &client)
{
    const TPMLogContext log(VNIC_NAME, "RedfishLogin", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        int rc = ConnectToVnic(client, log);
        if (rc != ZRSRV_RC_Success)
            return rc;
        if (login.flag) {
            log.Info("Login with Salt ownerauth");
            rc = client.Login(hostAppId, hostAppName, SaltOf(login), OwnerAuthOf(login));
            if (rc != ZRSRV_RC_Success) {
                Log(ZRV_DEBUG_ERROR, "VNIC::RedfishLogin with salt: Redfish login failed: %s (%d)\n",
                    redfish::Client::GetErrorText(rc), rc);
                return rc;
            }
        } else {
            log.Info("Login with Zol Credentials");
            rc = client.Login(UserOf(login).GetText(), PasswordOf(login).GetText());
            if (rc != ZRSRV_RC_Success) {
                Log(ZRV_DEBUG_ERROR, "VNIC::RedfishLogin with UID and PWD: Redfish login failed: %s (%d)\n",
                    redfish::Client::GetErrorText(rc), rc);
                return rc;
            }
        }
        log.Info("End");
        return ZRSRV_RC_Success;
    });
}

int FetchAndParseAppAccounts(const zrsrv::String &hostAppId, redfish::Client &client, const TPMLogContext &log,
                             AppAccountMap &accounts)
{
    accounts.clear();
    const zrsrv::String path = APP_ACCOUNTS_URI + kExpandQuery;
    zrsrv::HttpResponse response;
    const int rc = CheckedRequest(client, "GET", path, nullptr, hostAppId, log, "IsValidRedfishResponse failed",
                                  response, "VNIC::FetchAndParseAppAccounts : ERROR: Get %s failed: %s (%d)\n",
                                  path.GetText());
    if (rc != ZRSRV_RC_Success)
        return rc;
    JsonDocument document;
    if (ParsedAnswer(response, document, log, "GetJSON failed, Invalid JSON") != ZRSRV_RC_Success)
        return ZRSRV_RC_InvalidDataFormat;
    const auto *members = Member(document, "Members");
    if (!members || !members->IsArray()) {
        log.Error("\"Members\" not found or is not an array in the response.");
        return ZRSRV_RC_InvalidData;
    }
    for (const auto &member : members->GetArray()) {
        const auto *id = Member(member, "Id");
        const auto *appId = Member(member, "HostAppId");
        const auto *appName = Member(member, "HostAppName");
        if (!id || !appId || !appName || !id->IsString() || !appId->IsString() || !appName->IsString())
            continue;
        const zrsrv::String accountId = StringOf(*id);
        if (!IsPlainSegment(accountId)) {
            log.Warn("Account id that is no plain path segment skipped");
            continue;
        }
        accounts[accountId] = StringPair(StringOf(*appId), StringOf(*appName));
    }
    return ZRSRV_RC_Success;
}

int FindAndDeleteAppAccountInZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                 const AppAccountMap &accounts, redfish::Client &client, const TPMLogContext &log)
{
    const zrsrv::String *accountId = FindAccount(accounts, hostAppId, hostAppName);
    if (!accountId) {
        log.Error("AppId not present in Zol");
        return ZRSRV_RC_Success;
    }
    const zrsrv::String path = APP_ACCOUNTS_URI + *accountId + "/";
    zrsrv::HttpResponse response;
    return CheckedRequest(client, "DELETE", path, nullptr, hostAppId, log, "IsValidRedfishResponse failed", response,
                          "VNIC::FindAndDeleteAppAccountInZOL : hostAppId:%s, ERROR: Delete %s failed: %s (%d)\n",
                          Tail(hostAppId).GetText(), path.GetText());
}

int GetAppAccountIdsFromZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const StringQuad &login, redfish::Client &client, AppAccountMap &accounts)
{
    const TPMLogContext log(VNIC_NAME, "GetAppAccountIdsFromZOL", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        return FetchAfterLogin(RedfishLogin(hostAppId, hostAppName, login, client), hostAppId, client, log, accounts);
    });
}

int GetAppIdsFromZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                     std::vector<StringPair> &accounts)
{
    const TPMLogContext log(VNIC_NAME, "GetAppIdsFromZOL", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        redfish::Client client;
        AppAccountMap listing;
        const int rc = GetAppAccountIdsFromZOL(hostAppId, hostAppName, login, client, listing);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppAccountsFromZOL failed");
            return rc;
        }
        for (const auto &entry : listing)
            accounts.push_back(entry.second);
        log.Info("End");
        return ZRSRV_RC_Success;
    });
}

int AppIdExistsInZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                     bool &exists)
{
    const TPMLogContext log(VNIC_NAME, "AppIdExistsInZOL", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        exists = false;
        std::vector<StringPair> accounts;
        const int rc = GetAppIdsFromZOL(hostAppId, hostAppName, login, accounts);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppIdsFromZOL failed");
            return rc;
        }
        for (const StringPair &account : accounts)
            if (Matches(account, hostAppId, zrsrv::String()))
                exists = true;
        log.Info(exists ? "Success : AppId Present in ZOL" : "Success : AppId not Present in ZOL");
        return ZRSRV_RC_Success;
    });
}

int IsHostAppRegisteredWithTPMAndZol(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                     const StringQuad &login, bool &registered)
{
    const TPMLogContext log(VNIC_NAME, "IsHostAppRegisteredWithTPMAndZol", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (!LoginRecordIsComplete(hostAppId, &hostAppName, login)) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        bool inStore = false, onController = false;
        int rc = AppIdExistsInTPM(hostAppId, inStore);
        if (rc != ZRSRV_RC_Success) {
            log.Error("AppIdExistsInTPM failed");
            return rc;
        }
        rc = AppIdExistsInZOL(hostAppId, hostAppName, login, onController);
        if (rc != ZRSRV_RC_Success) {
            log.Error("appIdExistsInZOL failed");
            return rc;
        }
        if (inStore && !onController) {
            log.Error("AppId Present in TPM but not in ZOL");
            return ZRSRV_RC_AppIdPresentInTpm;
        }
        if (!inStore && onController) {
            log.Error("AppId Present in Zol but not in TPM");
            return ZRSRV_RC_AppIdPresentInZol;
        }
        registered = inStore;
        log.Info(registered ? "Success : AppId Present in both ZOL and TPM"
                            : "Success : AppId not Present in both ZOL and TPM");
        return ZRSRV_RC_Success;
    });
}

int GenerateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const zrsrv::String &salt, const zrsrv::String &userName, const zrsrv::String &password,
                            const zrsrv::String &ownerAuth)
{
    const TPMLogContext log(VNIC_NAME, "GenerateAndSaveAppToken", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (!AccountRequestIsComplete(hostAppId, hostAppName, salt, userName, password, log))
            return ZRSRV_RC_InvalidParameter;
        const StringQuad login = UserLogin(userName, password, ownerAuth);
        bool registered = false;
        int rc = IsHostAppRegisteredWithTPMAndZol(hostAppId, hostAppName, login, registered);
        if (rc != ZRSRV_RC_Success) {
            log.Error("IsHostAppRegisteredWithTPMAndZol failed");
            return rc;
        }
        if (registered) {
            log.Error("AppId already registered! Cannot Proceed");
            return ZRSRV_RC_AppIdAlreadyRegistered;
        }

        redfish::Client client;
        rc = RedfishLogin(hostAppId, hostAppName, login, client);
        if (rc != ZRSRV_RC_Success) {
            log.Error("RedfishLogin failed");
            return rc;
        }
        JsonObjectText body;
        const zrsrv::String text = AccountBody(body, hostAppName, hostAppId);
        zrsrv::HttpResponse response;
        rc = CheckedRequest(client, "POST", APP_ACCOUNTS_URI, &text, hostAppId, log, "IsValidRedfishResponse failed",
                            response, "VNIC::GenerateAndSaveAppToken :hostAppId:%s Redfish Post failed: %s (%d)\n",
                            Tail(hostAppId).GetText());
        if (rc != ZRSRV_RC_Success)
            return rc;
        SecretString token(response.headers.GetValue(APP_TOKEN_HEADER.GetText()));
        if (token.text.IsEmpty()) {
            // An account whose token never reached this host could never be
            // logged in with, and would make every later create fail as
            // already present on the controller.
            log.Error("App Token not found in Zol Reponse");
            DeleteCreatedAccount(hostAppId, hostAppName, client, log);
            return ZRSRV_RC_NotFound;
        }
        rc = SaveAppToken(hostAppId, token.text, salt, ownerAuth);
        if (rc < 0) {
            log.Error("SaveAppToken failed for TPM, deleting apptoken from Zol.");
            DeleteCreatedAccount(hostAppId, hostAppName, client, log);
            return rc;
        }
        log.Info("End");
        return rc;
    });
}

int GenerateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const zrsrv::String &salt, const zrsrv::String &userName, const zrsrv::String &password)
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
        DebugPrint("GenerateAndSaveAppToken without ownerauth\n");
    return GenerateAndSaveAppToken(hostAppId, hostAppName, salt, userName, password, zrsrv::String());
}

int ReactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                       const zrsrv::String &userName, const zrsrv::String &password, const zrsrv::String &ownerAuth)
{
    const TPMLogContext log(VNIC_NAME, "ReactivateAppToken", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (!AccountRequestIsComplete(hostAppId, hostAppName, salt, userName, password, log))
            return ZRSRV_RC_InvalidParameter;
        StringQuad login = UserLogin(userName, password, ownerAuth);
        login.first = salt;
        redfish::Client client;
        AppAccountMap accounts;
        int rc = GetAppAccountIdsFromZOL(hostAppId, hostAppName, login, client, accounts);
        if (rc != ZRSRV_RC_Success) {
            log.Error("ReactivateAppToken GetAppAccountsFromZOL failed");
            return rc;
        }
        const zrsrv::String *accountId = FindAccount(accounts, hostAppId, hostAppName);
        if (!accountId) {
            log.Error("AppId not present in Zol to regenerate token");
            return ZRSRV_RC_AppIdNotPresentInZol;
        }
        log.Info("App account id found");

        const zrsrv::String path = APP_ACCOUNTS_URI + *accountId + RECREATE_ACCOUNT_ACTION;
        JsonObjectText body;
        const zrsrv::String text = AccountBody(body, hostAppName, hostAppId);
        zrsrv::HttpResponse response;
        rc = CheckedRequest(client, "POST", path, &text, hostAppId, log,
                            "VNIC::ReactivateAppToken IsValidRedfishResponse failed", response,
                            "VNIC::ReactivateAppToken :hostAppId:%s Redfish Post failed: %s (%d)\n",
                            Tail(hostAppId).GetText());
        if (rc != ZRSRV_RC_Success)
            return rc;
        JsonDocument document;
        rc = ParsedAnswer(response, document, log, "VNIC::ReactivateAppToken GetJSON failed, Invalid JSON");
        if (rc != ZRSRV_RC_Success)
            return rc;
        SecretString token;
        rc = GetReactivatedAppToken(document, log, token.text);
        WipeString(response.body);
        if (rc != ZRSRV_RC_Success)
            return rc;
        rc = SaveAppToken(hostAppId, token.text, salt, ownerAuth);
        if (rc != ZRSRV_RC_Success) {
            log.Error("ReactivateAppToken SaveAppToken failed for recreated app account");
            return rc;
        }
        if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
            DebugPrint("Recreated appToken saved successfully\n");
        log.Info("End");
        return ZRSRV_RC_Success;
    });
}

int ReactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                       const zrsrv::String &userName, const zrsrv::String &password)
{
    if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
        DebugPrint("ReactivateAppToken without ownerauth\n");
    return ReactivateAppToken(hostAppId, hostAppName, salt, userName, password, zrsrv::String());
}

int RemoveAppTokenZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppTokenZOL", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        redfish::Client client;
        AppAccountMap accounts;
        int rc = GetAppAccountIdsFromZOL(hostAppId, hostAppName, login, client, accounts);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppAccountsFromZOL failed");
            return rc;
        }
        rc = FindAndDeleteAppAccountInZOL(hostAppId, hostAppName, accounts, client, log);
        if (rc == ZRSRV_RC_Success)
            log.Info("End");
        return rc;
    });
}

int RemoveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppToken", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (!LoginRecordIsComplete(hostAppId, &hostAppName, login)) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        return RemoveStoredToken(hostAppId, RemoveAppTokenZOL(hostAppId, hostAppName, login), log);
    });
}

int RemoveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppToken(salt)", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        return RemoveAppToken(hostAppId, hostAppName, AppTokenLogin(salt));
    });
}

int CompareAppIds(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                  std::vector<StringPairFlags> &listing)
{
    const TPMLogContext log(VNIC_NAME, "CompareAppIds", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (hostAppId.IsEmpty() || hostAppName.IsEmpty() || salt.IsEmpty() ||
            hostAppId.GetLength() != kHostAppIdLength) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        listing.clear();
        std::vector<zrsrv::String> stored;
        int rc = GetAppIdsInTPM(hostAppId, stored);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppIdsInTPM failed");
            return rc;
        }
        std::vector<StringPair> accounts;
        rc = GetAppIdsFromZOL(hostAppId, hostAppName, AppTokenLogin(salt), accounts);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppIdsInZOL failed");
            return rc;
        }
        std::vector<bool> matched(accounts.size(), false);
        for (const zrsrv::String &id : stored) {
            StringPairFlags record;
            record.first = id;
            record.second = kNoName;
            record.flag1 = 1;
            for (size_t i = 0; i < accounts.size(); ++i) {
                if (Matches(accounts[i], id, zrsrv::String())) {
                    record.second = accounts[i].second;
                    record.flag2 = 1;
                    matched[i] = true;
                    break;
                }
            }
            listing.push_back(record);
        }
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (matched[i])
                continue;
            StringPairFlags record;
            record.first = accounts[i].first;
            record.second = accounts[i].second;
            record.flag2 = 1;
            listing.push_back(record);
        }
        log.Info("End");
        return ZRSRV_RC_Success;
    });
}

// ---- without an application name ----------------------------------------------

int RedfishLogin(const zrsrv::String &hostAppId, const StringQuad &login, redfish::Client &client)
{
    const TPMLogContext log(VNIC_NAME, "RedfishLogin with creds", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        int rc = ConnectToVnic(client, log);
        if (rc != ZRSRV_RC_Success)
            return rc;
        rc = login.flag ? client.Login(hostAppId, SaltOf(login))
                        : client.Login(UserOf(login).GetText(), PasswordOf(login).GetText());
        if (rc != ZRSRV_RC_Success) {
            Log(ZRV_DEBUG_ERROR, "VNIC::RedfishLogin with %s: Redfish login failed: %s (%d)\n",
                login.flag ? "salt" : "UID and PWD", redfish::Client::GetErrorText(rc), rc);
            return rc;
        }
        log.Info("End");
        return ZRSRV_RC_Success;
    });
}

int GetAppAccountIdsFromZOL(const zrsrv::String &hostAppId, const StringQuad &login, AppAccountMap &accounts)
{
    const TPMLogContext log(VNIC_NAME, "GetAppAccountIdsFromZOL with creds", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        redfish::Client client;
        return FetchAfterLogin(RedfishLogin(hostAppId, login, client), hostAppId, client, log, accounts);
    });
}

int RemoveAppTokenZOL(const zrsrv::String &hostAppId, const StringQuad &login)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppTokenZOL with creds", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        AppAccountMap accounts;
        int rc = GetAppAccountIdsFromZOL(hostAppId, login, accounts);
        if (rc != ZRSRV_RC_Success) {
            log.Error("GetAppAccountsFromZOL failed");
            return rc;
        }
        redfish::Client client;
        rc = RedfishLogin(hostAppId, login, client);
        if (rc != ZRSRV_RC_Success) {
            log.Error("RedfishLogin failed");
            return rc;
        }
        rc = FindAndDeleteAppAccountInZOL(hostAppId, zrsrv::String(), accounts, client, log);
        if (rc == ZRSRV_RC_Success)
            log.Info("End");
        return rc;
    });
}

int RemoveAppToken(const zrsrv::String &hostAppId, const StringQuad &login)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppToken with creds", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        if (!LoginRecordIsComplete(hostAppId, nullptr, login)) {
            log.Error("InvalidParameter");
            return ZRSRV_RC_InvalidParameter;
        }
        return RemoveStoredToken(hostAppId, RemoveAppTokenZOL(hostAppId, login), log);
    });
}

int RemoveAppTokenWithZolCredentials(const zrsrv::String &hostAppId, const zrsrv::String &userName,
                                     const zrsrv::String &password)
{
    const TPMLogContext log(VNIC_NAME, "RemoveAppToken with Zol credentials", hostAppId);
    return log.Guard([&]() -> ZRSRV_RC {
        return RemoveAppToken(hostAppId, UserLogin(userName, password, zrsrv::String()));
    });
}

} // namespace VNIC
} // namespace Zol
