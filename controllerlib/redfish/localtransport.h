#pragma once
// Redfish through the controller's BLOB store over the host channel: the
// request is written out as HTTP text, the controller's Redfish service
// answers with HTTP text, and ParseHttpResponse reads it. A secured channel's
// session token serves as the session ("X-Auth-Token"), sent as hexadecimal
// text: the raw bytes of the token could end the header line.
#include "channel/kivo.h"
#include "http/httpresponse.h"
#include "redfish/transport.h"
#include "runtime/bytebuffer.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

namespace redfish {

class LocalTransport : public Transport
{
public:
    // channel: a channel the caller keeps, or null for one of the
    // transport's own, opened by the first request. Initialises the channel
    // module (counted).
    LocalTransport(Client *owner, KIVO::Channel *channel);
    // Closes the own channel when it is the one in use, then releases the
    // channel module.
    ~LocalTransport() override;

    // Hands the credentials to the channel module when it has none, then
    // keeps them.
    ZRSRV_RC UseCredentials(const Credentials &credentials) override;
    // Opens (or probes) the channel first. A secured channel's session
    // token is the session and no Redfish session is made; otherwise the
    // base login by credential kind.
    ZRSRV_RC Login() override;
    // 0 while no channel is open; else the session's DELETE, and the own
    // channel is closed.
    ZRSRV_RC Logout() override;
    // The controller information command (0x0124) answers on the channel in
    // use, after a reset when the first exchange failed.
    bool IsConnected() override;
    ZRSRV_RC SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response) override;

    // Opens the own channel again and probes it.
    bool CreateChannel();
    // Once per transport and only while the client has no token: the
    // channel's session token becomes the client's.
    void UseChannelToken();

    // The request as HTTP/1.1 text: request line, headers in list order, a
    // blank line and the body. -2 when a line break or NUL would end the
    // request line or a header line early.
    static ZRSRV_RC CreateHttpRequest(const zrsrv::HttpRequest &request, zrsrv::String &text);

private:
    // The channel's status as a return code, never 0.
    ZRSRV_RC ChannelFailure() const;

    KIVO::Channel m_ownChannel;
    KIVO::Channel *m_channel;
    uint8_t m_channelTokenTried = 0;
};

// The controller's response text: "HTTP/1.1 " and a status of 100..999, at
// least one header line, a blank line (or the end of the text) and the body.
// Lines end at LF, CR or CR LF; a NUL in the status line or a header line, or
// more header lines than the HTTP client takes, refuse the text. Nothing past
// length is read. 0, or -3 with the response emptied.
ZRSRV_RC ParseHttpResponse(const uint8_t *data, size_t length, zrsrv::HttpResponse &response);
inline ZRSRV_RC ParseHttpResponse(const zrsrv::ByteBuffer &buffer, zrsrv::HttpResponse &response)
{
    return ParseHttpResponse(buffer.GetData(), buffer.GetLength(), response);
}

// A channel status as the library's return code.
ZRSRV_RC KivoErrorToRedfishError(int32_t status);

} // namespace redfish
