#pragma once
// The controller library's Redfish requester. A caller names the server (the
// controller over the host channel, the controller's virtual NIC, or any
// HTTPS URL) or hands over an open host channel, and then runs transactions:
// method, path, extra headers and a body in, an HTTP response out, with the
// session token, the OData version header, JSON content type and length
// added, one 308 redirect followed, and every status outside 200..299 turned
// into a return code (-8 for 401, -12 for the rest). The bytes travel over
// HTTPS (NetworkTransport) or through the controller's BLOB store
// (LocalTransport).
//
//   redfish::Client client("kivo:");          // or "vnic:", "https://host:port"
//   zrsrv::HttpResponse response;
//   if (client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response) == 0)
//       ... response.status, response.headers, response.body
#include "credentials/credentials.h"
#include "http/httpheaderlist.h"
#include "http/httprequest.h"
#include "http/httpresponse.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

namespace KIVO {
class Channel;
}
namespace Zol {
namespace VNIC {
class TPMLogContext;
}
} // namespace Zol

namespace redfish {

class Transport;

// What every request carries unless a caller says otherwise.
const char ODATA_VERSION[] = "4.0";
const char JSON_CONTENT_TYPE[] = "application/json";

class Client
{
public:
    // With a name, SetServerName at once.
    explicit Client(const char *serverName = nullptr);
    // Logs out when logoutOnDestroy is set.
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // "kivo:" (or "local:"): the host channel's BLOB store; "vnic:": HTTPS to
    // the virtual NIC's address; anything else: an HTTPS URL (an http://
    // name is reached with HTTPS too). -4 while a transport is installed,
    // -2 for an empty name, -6 when the virtual NIC gives no address.
    ZRSRV_RC SetServerName(const char *name);
    // The BLOB store over a channel the caller keeps and closes; -2 for
    // null, -4 while a transport is installed.
    ZRSRV_RC UseLocalServer(KIVO::Channel *channel);
    // Installs a transport built elsewhere (owned from here on); -2 for
    // null, -4 while one is installed. SetServerName and UseLocalServer end
    // here, and the tests and fuzz targets hand in transports over memory.
    ZRSRV_RC InstallTransport(Transport *transport);

    // body and length together or neither. A body with bare line feeds is
    // sent with CR LF unless the headers name a Content-Type or a
    // Content-Encoding; Content-Type "application/json" unless given, and
    // Content-Length. The result also goes into response->result.
    // maxBodySize caps the answer's body for a request whose answer is meant
    // to be large (zrsrv::HttpRequest::maxBodySize); 0 keeps the HTTP
    // client's cap. bodySink takes the body of such an answer as it arrives
    // (zrsrv::HttpRequest::bodySink) over HTTPS; through the BLOB store the
    // body comes in the response as any.
    ZRSRV_RC Transaction(const char *method, const char *path, const zrsrv::HttpHeaderList *headers,
                         const void *body, size_t length, zrsrv::HttpResponse *response, uint64_t maxBodySize = 0,
                         zrsrv::HttpBodySink *bodySink = nullptr);
    // The request as it goes out: token, OData version, one redirect.
    ZRSRV_RC Transaction(zrsrv::HttpRequest &request, zrsrv::HttpResponse *response);
    ZRSRV_RC Post(const char *path, const char *body, zrsrv::HttpResponse *response);

    // Ends the session (DELETE of its location) through the transport; the
    // token and the location are cleared whatever the answer. -11 without
    // a transport.
    ZRSRV_RC Logout();
    // Logout, transport deleted, default headers cleared, everything else
    // as after construction.
    void Reset();
    // Adopts a session made elsewhere (it outlives this client): -11 without
    // a transport, -2 for an empty token, -4 while a token is held.
    ZRSRV_RC UseAuthToken(const char *token, const char *location);
    static const char *GetErrorText(ZRSRV_RC code);

    // ---- logins ---------------------------------------------------------
    // Every login is refused while a token is held (-4) and without a
    // transport (-11). A login that the controller answers with a success
    // status but without a session token fails (-16).

    // The transport logs in by the description's kind: none, user name and
    // password, a certificate (HTTPS only), a session token (adopted; it
    // outlives the client). Through the host channel a secured channel's
    // own session token serves instead. -2 for null.
    ZRSRV_RC Login(const Credentials *credentials);
    // A session of the session service; the channel's security switch
    // decides whether the controller takes empty names (m_SecurityDisabled).
    // -2 for a missing user name or a null password unless it is off.
    ZRSRV_RC Login(const char *userName, const char *password);
    // App-token login over the virtual NIC: the application's stored app
    // token is derived into a computed token (KeyBasedKeyDeriveAppToken,
    // label the name, context the id) and sent. A controller that does not
    // know computed tokens is answered once more with the stored token; a
    // controller one rotation ahead (401) with the token derived once
    // more. Whichever computed token the controller took is saved as the
    // application's new app token. 403: -62, the account is inactive.
    ZRSRV_RC Login(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName, const zrsrv::String &salt,
                   const zrsrv::String &ownerAuth);
    // The stored app token itself, without derivation, retry or save.
    ZRSRV_RC Login(const zrsrv::String &hostAppId, const zrsrv::String &salt);
    // "<host app id>:<salt>", split at the first ':'.
    ZRSRV_RC Login(const char *hostAppIdAndSalt);

    // ---- key derivation (NIST SP 800-108 through OpenSSL's "KBKDF") -----
    // mode "counter", "feedback" or "double-pipeline"; mac "HMAC", "CMAC",
    // "KMAC128" or "KMAC256" (what this OpenSSL lacks fails to derive);
    // salt is the label, info the context, iv the IV; each only when
    // given. 0, -2 (a required argument missing) or -1.
    ZRSRV_RC KeyBasedKeyDeriveGeneric(const uint8_t *key, size_t keyLength, const uint8_t *salt, size_t saltLength,
                                      const uint8_t *info, size_t infoLength, const uint8_t *iv, size_t ivLength,
                                      uint8_t *out, size_t outLength, const char *digest, const char *mode,
                                      const char *mac);
    // The computed app token of a 32-character hexadecimal app token:
    // feedback mode, HMAC-SHA-384, key the token's 16 bytes, IV their
    // SHA-384, 16 bytes out as 32 lower-case hexadecimal characters.
    // -2 for a missing argument or a token that is not 32 hexadecimal
    // characters, -1 when the crypto library fails.
    ZRSRV_RC KeyBasedKeyDeriveAppToken(const char *token, size_t tokenLength, const char *label, size_t labelLength,
                                       const char *context, size_t contextLength, zrsrv::String &out);

    // The result of the last public operation; -1 after construction and
    // Reset.
    int32_t lastError = -1;
    zrsrv::String authToken;       // sent as "X-Auth-Token"; empty: no session
    zrsrv::String sessionLocation; // path of the session resource
    uint8_t m_SecurityDisabled = 0;
    // Cleared whenever the session was not opened by this client's own
    // credentials, so that destroying the client leaves it alive.
    uint8_t logoutOnDestroy = 1;
    uint8_t noODataVersion = 0;
    uint8_t vnic = 0; // the server name selected the virtual NIC
    zrsrv::HttpHeaderList defaultHeaders;
    Transport *pTransport = nullptr;

private:
    ZRSRV_RC Done(ZRSRV_RC rc) { return lastError = rc; }
    // The session of an accepted app-token login; -16 when the answer
    // names none.
    ZRSRV_RC AdoptAppTokenSession(const Zol::VNIC::TPMLogContext &log, const zrsrv::HttpResponse &response);
    // Ends the session a login answer opened when the login is not taken.
    void EndSessionOf(const zrsrv::HttpResponse &response);
    // A transaction refused before anything was sent.
    ZRSRV_RC Refuse(zrsrv::HttpResponse *response, ZRSRV_RC rc)
    {
        if (response)
            response->result = rc;
        return Done(rc);
    }
};

// The path of an absolute URL: its first '/' followed by a second and a
// third '/' after them gives the text from that third '/' on. False (path
// untouched) for any other shape, a relative reference among them.
bool PathOfAbsoluteUrl(const zrsrv::String &url, zrsrv::String &path);

} // namespace redfish
