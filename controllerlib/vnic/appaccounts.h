#pragma once
// A host application's app account on the controller: the controller
// issues an app token for it, the application keeps that token in the
// app-token store (apptoken/apptokenstore.h) and logs in with it over the
// virtual NIC. These functions create, recreate and remove accounts and
// compare what the controller and the store hold.
//
//   StringQuad login;                       // salt, user, password, owner auth, use-app-token flag
//   int rc = Zol::VNIC::GenerateAndSaveAppToken(id, name, salt, user, password);
//   rc = Zol::VNIC::RemoveAppToken(id, name, salt);   // logs in with the app token itself
//
// Every operation that talks to the controller opens a session of its own
// on a fresh redfish::Client and ends it before it returns (the client logs
// out when it goes); the helpers that take a client work in their caller's
// session. The controller's accounts are matched with an application by
// the last four characters of the host application id (and, where a name
// is given, by the exact name); the full ids are never compared. Codes are
// ZRSRV_RC values; the store's and the Redfish client's pass through.
#include "apptoken/tpmlogcontext.h"
#include "http/httpresponse.h"
#include "runtime/jsallocator.h"
#include "runtime/stringrecords.h"
#include "runtime/zrsrvstring.h"

#include <rapidjson/document.h>

#include <map>
#include <vector>

namespace redfish {
class Client;
}

namespace Zol {
namespace VNIC {

// The controller's accounts by account id: {host application id, name}.
typedef std::map<zrsrv::String, StringPair> AppAccountMap;
// The controller's JSON answers, parsed on the library's allocator.
typedef rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JSAllocator>, JSAllocator>
    JsonDocument;

// StringQuad fields as the login record: first salt, second user name,
// third password, fourth owner authorisation, flag: log in with the
// application's app token (salt and owner authorisation) instead of the
// user name and password.

// Creates the account with the controller user's name and password and
// stores the token the controller issues. -55 when the application is
// already registered on both sides, -53 / -54 when only the store / only
// the controller holds it; an account whose token cannot be stored (or
// that came without one, -33) is removed from the controller again.
int GenerateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const zrsrv::String &salt, const zrsrv::String &userName, const zrsrv::String &password,
                            const zrsrv::String &ownerAuth);
int GenerateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const zrsrv::String &salt, const zrsrv::String &userName, const zrsrv::String &password);
// Recreates the application's account (same name) to obtain a fresh token,
// which also makes an inactive account active again, and stores it. -68
// when the controller has no account of that id and name.
int ReactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                       const zrsrv::String &userName, const zrsrv::String &password, const zrsrv::String &ownerAuth);
int ReactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                       const zrsrv::String &userName, const zrsrv::String &password);
// Deletes the account (a missing one counts as deleted; a failure only
// warns) and then the stored token: the result is the store's alone.
int RemoveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login);
// The same, logged in with the application's own app token.
int RemoveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt);
int RemoveAppTokenZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login);
// Both sides hold the application (true) or neither does (false); -53 /
// -54 when only one side does.
int IsHostAppRegisteredWithTPMAndZol(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                     const StringQuad &login, bool &registered);
int AppIdExistsInZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                     bool &exists);
// The controller's accounts as {host application id, name}, in account-id
// order.
int GetAppIdsFromZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                     std::vector<StringPair> &accounts);
// Logs the client in and lists the accounts in its session.
int GetAppAccountIdsFromZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                            const StringQuad &login, redfish::Client &client, AppAccountMap &accounts);
// Names the client "vnic:" and logs it in by the login record.
int RedfishLogin(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const StringQuad &login,
                 redfish::Client &client);
// What the store and the controller hold side by side: each stored id with
// the controller's name for it ("NA" without) and the flags {in the store,
// on the controller}, then the controller's accounts the store lacks.
int CompareAppIds(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                  std::vector<StringPairFlags> &listing);

// In the caller's session: the account listing ("?$expand=."); members
// without a string "Id", "HostAppId" and "HostAppName" are skipped.
int FetchAndParseAppAccounts(const zrsrv::String &hostAppId, redfish::Client &client, const TPMLogContext &log,
                             AppAccountMap &accounts);
// Deletes the first matching account (name compared when not empty); none
// is no failure.
int FindAndDeleteAppAccountInZOL(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                 const AppAccountMap &accounts, redfish::Client &client, const TPMLogContext &log);
// -3 for an answer that is not JSON, -12 for a status outside 200..206.
int IsValidRedfishResponse(const zrsrv::String &hostAppId, const zrsrv::HttpResponse &response);
// The new token of a recreate answer, carried in a Redfish message: the
// last string of exactly 32 characters among the "MessageArgs" of the
// "@Message.ExtendedInfo" entries of its "error" object. -16 when that
// object or array is missing, -33 when no argument is a token.
int GetReactivatedAppToken(const JsonDocument &answer, const TPMLogContext &log, zrsrv::String &token);
// A JSON answer whose body parses to a value that is not null.
bool GetJSON(const zrsrv::HttpResponse &response, JsonDocument &document);

// The same operations for callers that know no application name: the
// app-token login without it, and the controller's accounts matched by the
// four characters alone.
int RedfishLogin(const zrsrv::String &hostAppId, const StringQuad &login, redfish::Client &client);
int GetAppAccountIdsFromZOL(const zrsrv::String &hostAppId, const StringQuad &login, AppAccountMap &accounts);
int RemoveAppTokenZOL(const zrsrv::String &hostAppId, const StringQuad &login);
int RemoveAppToken(const zrsrv::String &hostAppId, const StringQuad &login);
// Logged in with the controller user's name and password.
int RemoveAppTokenWithZolCredentials(const zrsrv::String &hostAppId, const zrsrv::String &userName,
                                     const zrsrv::String &password);

} // namespace VNIC
} // namespace Zol
