#include "redfish/localtransport.h"

#include "blob/blob.h"
#include "../commands/command.h"
#include "crypto/cryptoruntime.h"
#include "http/httpclient.h"
#include "redfish/client.h"
#include "runtime/hextext.h"
#include "runtime/memory.h"
#include "security/kivosecurity.h"

#include <cstdlib>
#include <cstring>

namespace redfish {

using zrsrv::crypto::Log;

namespace {

const char kUserAgent[] = "libzrsrv/4.1.0.0 (VMware)";
const char kLocalHost[] = "127.0.0.1";
const char kHttp11[] = "HTTP/1.1 ";
const size_t kVersionLength = 9;
const size_t kStatusDigits = 4;
// Room for the channel's session token.
const int32_t kSessionKeyRoom = 64;

// Lines end at LF, at CR, or at CR LF taken as one; the end of the text
// ends the last line. The reader never looks past its end.
class LineReader
{
public:
    LineReader(const uint8_t *data, size_t length, size_t from) : m_data(data), m_length(length), m_at(from) {}

    // The next line (without its end); false when nothing is left.
    bool Next(size_t &start, size_t &end)
    {
        if (m_at >= m_length)
            return false;
        start = m_at;
        end = m_at;
        while (end < m_length && m_data[end] != '\n' && m_data[end] != '\r')
            ++end;
        m_at = end;
        if (m_at < m_length && m_data[m_at] == '\r')
            ++m_at;
        if (m_at < m_length && m_data[m_at] == '\n')
            ++m_at;
        return true;
    }
    size_t Position() const { return m_at; }

private:
    const uint8_t *m_data;
    size_t m_length;
    size_t m_at;
};

ZRSRV_RC Refuse(zrsrv::HttpResponse &response, const char *why)
{
    Log(ZRV_DEBUG_ERROR, "redfish::LocalTransport::ParseHttpResponse: %s\n", why);
    response.Reset();
    return ZRSRV_RC_InvalidDataFormat;
}

zrsrv::String TextOf(const uint8_t *data, size_t start, size_t end)
{
    zrsrv::String text;
    if (end > start)
        text.Assign(data + start, end - start);
    return text;
}

} // namespace

ZRSRV_RC ParseHttpResponse(const uint8_t *data, size_t length, zrsrv::HttpResponse &response)
{
    response.Reset();
    if (!data || length < kVersionLength || std::memcmp(data, kHttp11, kVersionLength) != 0)
        return Refuse(response, "Doesn't begin with HTTP/1.1");

    // The status line, from the version on; the digits never reach past it.
    LineReader lines(data, length, 0);
    size_t start = 0, end = 0;
    lines.Next(start, end);
    char digits[kStatusDigits + 1] = {};
    const size_t digitsEnd = end < kVersionLength + kStatusDigits ? end : kVersionLength + kStatusDigits;
    if (digitsEnd > kVersionLength)
        std::memcpy(digits, data + kVersionLength, digitsEnd - kVersionLength);
    const int status = std::atoi(digits);
    if (status < 100 || status > 999)
        return Refuse(response, "Invalid status code");
    if (std::memchr(data + kVersionLength, '\0', end - kVersionLength))
        return Refuse(response, "Status line holds a NUL byte");
    response.status = status;
    response.statusText = TextOf(data, digitsEnd, end);

    bool blankLine = false;
    while (lines.Next(start, end)) {
        if (start == end) {
            blankLine = true;
            break;
        }
        const void *colon = std::memchr(data + start, ':', end - start);
        if (!colon)
            return Refuse(response, "Header line has no colon");
        // A NUL would cut the header short wherever it is used as text.
        if (std::memchr(data + start, '\0', end - start))
            return Refuse(response, "Header line holds a NUL byte");
        if (response.headers.Count() == zrsrv::HttpClient::kMaxHeaderLines)
            return Refuse(response, "Too many header lines");
        const size_t colonAt = static_cast<size_t>(static_cast<const uint8_t *>(colon) - data);
        response.headers.add(TextOf(data, start, colonAt), TextOf(data, colonAt + 1, end));
    }
    if (response.headers.Count() == 0)
        return Refuse(response, "No headers found");
    if (blankLine)
        response.body = TextOf(data, lines.Position(), length);
    return ZRSRV_RC_Success;
}

ZRSRV_RC KivoErrorToRedfishError(int32_t status)
{
    switch (status) {
    case KIVOERR_Success:
        return ZRSRV_RC_Success;
    case KIVOERR_CommandFailed:
    case EAGAIN:
    case EBUSY:
    case KIVOERR_BrokenPipe:
    case ETIMEDOUT:
        return ZRSRV_RC_IOError;
    case KIVOERR_AccessDenied:
        return ZRSRV_RC_AccessDenied;
    case ENODEV:
        return ZRSRV_RC_DriverNotInstalled;
    case KIVOERR_InvalidParameter:
    case KIVOERR_BufferTooSmall:
        return ZRSRV_RC_InvalidParameter;
    case EPROTO:
        return ZRSRV_RC_InvalidDataFormat;
    case KIVOERR_NotSupported:
        return ZRSRV_RC_NotSupported;
    default:
        return ZRSRV_RC_CannotConnect;
    }
}

LocalTransport::LocalTransport(Client *owner, KIVO::Channel *channel)
    : Transport(owner), m_channel(channel ? channel : &m_ownChannel)
{
    KivoInitialize(nullptr);
}

LocalTransport::~LocalTransport()
{
    if (m_channel == &m_ownChannel)
        m_ownChannel.Close();
    KivoTerminate();
}

ZRSRV_RC LocalTransport::UseCredentials(const Credentials &credentials)
{
    if (!KivoHasCredentials()) {
        const int32_t status = KivoUseCredentials(&credentials);
        if (status != KIVOERR_Success)
            return KivoErrorToRedfishError(status);
    }
    return Transport::UseCredentials(credentials);
}

ZRSRV_RC LocalTransport::Login()
{
    const bool ready = m_channel->hChannel ? IsConnected() : CreateChannel();
    if (!ready)
        return ChannelFailure();
    UseChannelToken();
    if (!m_client->authToken.IsEmpty())
        return ZRSRV_RC_Success;
    return Transport::Login();
}

ZRSRV_RC LocalTransport::Logout()
{
    if (!m_channel->hChannel)
        return ZRSRV_RC_Success;
    const ZRSRV_RC rc = Transport::Logout();
    if (m_channel == &m_ownChannel)
        m_ownChannel.Close();
    m_channelTokenTried = 0;
    return rc;
}

bool LocalTransport::IsConnected()
{
    if (m_channel->hChannel) {
        // The command resets the channel and asks again after a failure
        // other than a missing device, a refusal or a failed command.
        YOLF::CMD::GetWendleInfo probe(m_channel);
        probe.Execute(0);
    }
    return m_channel->hChannel && m_channel->status == KIVOERR_Success;
}

ZRSRV_RC LocalTransport::ChannelFailure() const
{
    // A channel that failed without a status of its own is still no
    // channel: neither a login nor a request reports success without one.
    const ZRSRV_RC rc = KivoErrorToRedfishError(m_channel->status);
    return rc != ZRSRV_RC_Success ? rc : ZRSRV_RC_NotConnected;
}

bool LocalTransport::CreateChannel()
{
    if (m_channel->Close() == KIVOERR_Success)
        m_channel->Create(0);
    if (m_channel->hChannel && m_channel->status == KIVOERR_Success)
        return IsConnected();
    return false;
}

void LocalTransport::UseChannelToken()
{
    if (m_channelTokenTried || !m_client->authToken.IsEmpty() || !m_channel->hChannel)
        return;
    m_channelTokenTried = 1;
    uint8_t key[kSessionKeyRoom];
    int32_t keyLength = kSessionKeyRoom;
    if (KivoGetSessionKey(m_channel->hChannel, key, &keyLength) == KIVOERR_Success && keyLength > 0 &&
        keyLength <= kSessionKeyRoom) {
        m_client->authToken = LowerHexText(key, static_cast<size_t>(keyLength));
        m_client->logoutOnDestroy = 0;
        Log(ZRV_DEBUG_TRACE, "redfish::LocalTransport: Using YOLF session token\n");
    } else {
        m_client->authToken = zrsrv::String();
    }
    WipeMemory(key, sizeof key);
}

ZRSRV_RC LocalTransport::CreateHttpRequest(const zrsrv::HttpRequest &request, zrsrv::String &text)
{
    if (!zrsrv::FitsOnOneLine(request.method) || !zrsrv::FitsOnOneLine(request.path) ||
        !request.headers.FitOnOneLine()) {
        Log(ZRV_DEBUG_ERROR, "redfish::LocalTransport::CreateHttpRequest: Line break or NUL in the request line "
                             "or a header\n");
        return ZRSRV_RC_InvalidParameter;
    }
    zrsrv::String method(request.method);
    if (char *upper = method.GetBuffer())
        StrUpper(upper);
    text = method + " " + request.path + " HTTP/1.1\r\n";
    for (size_t i = 0; i < request.headers.Count(); ++i) {
        const StringPair &pair = request.headers.At(i);
        text += pair.first;
        text += ": ";
        text += pair.second;
        text += "\r\n";
    }
    text += "\r\n";
    text += request.body;
    return ZRSRV_RC_Success;
}

ZRSRV_RC LocalTransport::SendRequest(zrsrv::HttpRequest &request, zrsrv::HttpResponse &response)
{
    response.requestSent = 0;
    if (!m_channel->hChannel && !CreateChannel()) {
        response.result = ChannelFailure();
        return response.result;
    }
    UseChannelToken();

    request.headers.set("Host", kLocalHost, true);
    request.headers.set("Accept", "*/*", true);
    request.headers.set("Accept-Encoding", "identity", false);
    request.headers.set("Connection", "Keep-Alive", true);
    request.headers.set("User-Agent", kUserAgent, true);
    if (!m_client->authToken.IsEmpty())
        request.headers.set("X-Auth-Token", m_client->authToken, true);

    zrsrv::String text;
    response.result = CreateHttpRequest(request, text);
    if (response.result != ZRSRV_RC_Success)
        return response.result;
    zrsrv::ByteBuffer answer;
    bool sent = false;
    const YOLF::ReturnCode status = Zol::BLOB::Redfish(m_channel, text.GetText(), text.GetLength(), answer, &sent);
    response.requestSent = sent ? 1 : 0;
    // The request text carries the session token: it leaves memory now.
    WipeMemory(text.GetBuffer(), text.GetLength());
    if (status == YOLF::RC_Success) {
        response.result = ParseHttpResponse(answer, response);
    } else if (status == YOLF::RC_TransactionFailed) {
        // A reply the command refused leaves the channel itself well; it is
        // still no answer.
        response.result = m_channel->status == KIVOERR_Success ? ZRSRV_RC_InvalidDataFormat
                                                               : KivoErrorToRedfishError(m_channel->status);
    } else {
        response.result = ZRSRV_RC_GeneralFailure;
    }
    return response.result;
}

} // namespace redfish
