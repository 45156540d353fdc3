/*
 * Sends Redfish requests for a caller and turns the answers into return codes. A server name or a
 * channel is first made into a transport, which the client owns until Reset or destruction;
 * InstallTransport refuses a second one. The argument form of Transaction builds a request and
 * hands it to the request form, which adds token and version, sends, follows one redirect and
 * judges the status. Results pass through Done, which keeps them in lastError, and the token and
 * session location are shared with the login code.
 */
#include "redfish/client.h"

#include "crypto/cryptoruntime.h"
#include "redfish/localtransport.h"
#include "redfish/networktransport.h"
#include "redfish/transport.h"
#include "vnic/vnic.h"

#include <cstring>

namespace redfish {

using zrsrv::crypto::Log;

namespace {

const int32_t kRedirectStatus = 308;
const int32_t kUnauthorizedStatus = 401;

bool IsEmptyText(const char *text) { return !text || !*text; }

// Line feeds become CR LF, for a body that has no CR at all.
zrsrv::String WithCrLf(const char *bytes, size_t length)
{
    size_t feeds = 0;
    for (size_t i = 0; i < length; ++i)
        feeds += bytes[i] == '\n';
    zrsrv::String out(length + feeds);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != '\n')
            continue;
        out.AppendBytes(bytes + start, i - start);
        out.AppendBytes("\r\n", 2);
        start = i + 1;
    }
    out.AppendBytes(bytes + start, length - start);
    return out;
}

bool NeedsCrLf(const zrsrv::HttpRequest &request)
{
    const zrsrv::String &body = request.body;
    if (request.headers.Has("Content-Type") || request.headers.Has("Content-Encoding"))
        return false;
    // One CR anywhere keeps the body as it is, so existing CR LF pairs do not become CR CR LF. The
    // length-bound search goes past zero bytes.
    return std::memchr(body.GetText(), '\n', body.GetLength()) && !std::memchr(body.GetText(), '\r', body.GetLength());
}

} // namespace

bool PathOfAbsoluteUrl(const zrsrv::String &url, zrsrv::String &path)
{
    const char *text = url.GetText();
    const size_t length = url.GetLength();
    const char *first = static_cast<const char *>(std::memchr(text, '/', length));
    if (!first || static_cast<size_t>(first - text) + 1 >= length || first[1] != '/')
        return false;
    const size_t afterSlashes = static_cast<size_t>(first - text) + 2;
    const char *third = static_cast<const char *>(std::memchr(text + afterSlashes, '/', length - afterSlashes));
    if (!third)
        return false;
    path = zrsrv::String(url, static_cast<size_t>(third - text), length);
    return true;
}

Client::Client(const char *serverName)
{
    if (serverName)
        SetServerName(serverName);
}

Client::~Client()
{
    if (logoutOnDestroy)
        Logout();
    delete pTransport;
}

ZRSRV_RC Client::InstallTransport(Transport *transport)
{
    if (pTransport) {
        // The argument is owned even when refused: deleting it here lets callers pass a fresh
        // object without keeping track of it.
        delete transport;
        return Done(ZRSRV_RC_NotSupported);
    }
    if (!transport)
        return Done(ZRSRV_RC_InvalidParameter);
    pTransport = transport;
    return Done(ZRSRV_RC_Success);
}

ZRSRV_RC Client::SetServerName(const char *name)
{
    // Tested here as well as in InstallTransport, so that a refused call neither asks the virtual
    // NIC nor sets vnic for a transport that was not installed.
    if (pTransport)
        return Done(ZRSRV_RC_NotSupported);
    if (IsEmptyText(name))
        return Done(ZRSRV_RC_InvalidParameter);
    zrsrv::String server = zrsrv::String::Copy(name);
    if (server.CompareNoCase("local:") == 0)
        server = "kivo:";
    if (server.CompareNoCase("vnic:") == 0) {
        // Each of the two asks runs the whole readiness check.
        const zrsrv::String address = Zol::VNIC::GetIPAddress();
        if (address.IsEmpty())
            return Done(ZRSRV_RC_InvalidServerName);
        server = "https://" + address;
        const uint32_t port = Zol::VNIC::GetServicePort();
        if (port != 0 && port != Zol::VNIC::DEFAULT_SERVICE_PORT)
            server += zrsrv::String(":%u", port);
        // The app-token logins demand this flag, which an https name with the same address would
        // not set.
        vnic = 1;
    }
    if (server.CompareNoCase("kivo:") == 0)
        return InstallTransport(new LocalTransport(this, nullptr));
    return InstallTransport(new NetworkTransport(this, server.GetText()));
}

ZRSRV_RC Client::UseLocalServer(KIVO::Channel *channel)
{
    if (pTransport)
        return Done(ZRSRV_RC_NotSupported);
    if (!channel)
        return Done(ZRSRV_RC_InvalidParameter);
    return InstallTransport(new LocalTransport(this, channel));
}

ZRSRV_RC Client::Transaction(const char *method, const char *path, const zrsrv::HttpHeaderList *headers,
                             const void *body, size_t length, zrsrv::HttpResponse *response, uint64_t maxBodySize,
                             zrsrv::HttpBodySink *bodySink)
{
    if (!pTransport)
        return Refuse(response, ZRSRV_RC_NotConnected);
    // The two comparisons must agree: a null body with length 5 or a body with length 0 is
    // refused.
    if (IsEmptyText(method) || IsEmptyText(path) || (body == nullptr) != (length == 0))
        return Refuse(response, ZRSRV_RC_InvalidParameter);
    zrsrv::HttpRequest request;
    request.method = zrsrv::String::Copy(method);
    request.path = zrsrv::String::Copy(path);
    request.maxBodySize = maxBodySize;
    request.bodySink = bodySink;
    request.headers.setAll(defaultHeaders, true);
    if (headers)
        request.headers.setAll(*headers, true);
    if (body) {
        request.body.Assign(body, length);
        // Has to run before Content-Type is set below, since NeedsCrLf takes that header as the
        // caller's own choice; Content-Length is computed after it because the conversion can
        // lengthen the body.
        if (NeedsCrLf(request))
            request.body = WithCrLf(request.body.GetText(), request.body.GetLength());
        request.headers.set("Content-Type", JSON_CONTENT_TYPE, false);
        request.headers.set("Content-Length", zrsrv::String("%u", request.body.GetLength()), true);
    }
    return Transaction(request, response);
}

ZRSRV_RC Client::Transaction(zrsrv::HttpRequest &request, zrsrv::HttpResponse *response)
{
    if (!pTransport)
        return Refuse(response, ZRSRV_RC_NotConnected);
    if (!response)
        return Done(ZRSRV_RC_InvalidParameter);
    response->failure = zrsrv::String();
    if (!authToken.IsEmpty())
        request.headers.set("X-Auth-Token", authToken, true);
    if (!noODataVersion)
        request.headers.set("OData-Version", ODATA_VERSION, true);

    ZRSRV_RC result = pTransport->SendRequest(request, *response);
    response->result = result;
    if (result == ZRSRV_RC_Success && response->status == kRedirectStatus) {
        // Followed once, to the same server, whatever host the Location
        // names: the session token never goes anywhere else.
        zrsrv::String path;
        // A Location such as "/redfish/v1/x" is not followed; the 308 then falls through to the
        // status check and ends as an HTTP error.
        if (PathOfAbsoluteUrl(response->headers.GetValue("Location"), path)) {
            Log(ZRV_DEBUG_TRACE, "redfish::Client::Transaction: Following the redirect\n");
            request.path = path;
            // A second 308 is not followed and becomes ZRSRV_RC_HttpErrorStatus below.
            result = pTransport->SendRequest(request, *response);
            response->result = result;
        }
    }
    // A transport failure keeps its own code; the status is judged only after a successful
    // exchange.
    if (result == ZRSRV_RC_Success && (response->status < 200 || response->status > 299)) {
        result = response->status == kUnauthorizedStatus ? ZRSRV_RC_AccessDenied : ZRSRV_RC_HttpErrorStatus;
        response->result = result;
    }
    return Done(result);
}

ZRSRV_RC Client::Post(const char *path, const char *body, zrsrv::HttpResponse *response)
{
    // An empty body becomes null with length 0, the pair Transaction accepts as no body.
    const size_t length = body ? std::strlen(body) : 0;
    return Transaction("POST", path, nullptr, length ? body : nullptr, length, response);
}

ZRSRV_RC Client::Logout()
{
    ZRSRV_RC rc = ZRSRV_RC_NotConnected;
    if (pTransport)
        rc = pTransport->Logout();
    // Cleared only after the transport was asked, as ending the session needs both values.
    authToken = zrsrv::String();
    sessionLocation = zrsrv::String();
    return Done(rc);
}

void Client::Reset()
{
    // Goes first because it needs the transport, and because it writes lastError, which is set
    // back to -1 below.
    Logout();
    delete pTransport;
    pTransport = nullptr;
    defaultHeaders.clear();
    lastError = -1;
    m_SecurityDisabled = 0;
    logoutOnDestroy = 1;
    noODataVersion = 0;
    vnic = 0;
}

ZRSRV_RC Client::UseAuthToken(const char *token, const char *location)
{
    if (!pTransport)
        return Done(ZRSRV_RC_NotConnected);
    if (IsEmptyText(token))
        return Done(ZRSRV_RC_InvalidParameter);
    if (!authToken.IsEmpty())
        return Done(ZRSRV_RC_NotSupported);
    authToken = zrsrv::String::Copy(token);
    sessionLocation = zrsrv::String::Copy(location);
    logoutOnDestroy = 0;
    return Done(ZRSRV_RC_Success);
}

const char *Client::GetErrorText(ZRSRV_RC code)
{
    return GetReturnCodeText(code);
}

} // namespace redfish
