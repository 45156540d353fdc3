#include "http/httpclientimpl.h"

#include "credentials/base64.h"
#include "credentials/obscure.h"
#include "crypto/cryptoruntime.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zrsrv {

using crypto::Log;

namespace {

const char kHttp11[] = "HTTP/1.1 ";
const char kHttp10[] = "HTTP/1.0 ";
const size_t kVersionLength = 9;
const size_t kStatusDigits = 4;
const char kUserAgent[] = "libzrsrv/4.1.0.0 (VMware)";
// Body bytes asked of the socket at a time.
const size_t kReadStep = 64 * 1024;

std::atomic<uint64_t> g_maxBodySize{0};

// No body is longer than a string holds.
uint64_t WithinStringLength(uint64_t bytes)
{
    // A copy: std::min takes references, and the member has no definition
    // to refer to where the compiler does not fold it.
    const uint64_t longest = String::kMaxLength;
    return std::min(bytes, longest);
}

String Trimmed(const String &text)
{
    size_t first = 0;
    while (first < text.GetLength() && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    String result(text, first, text.GetLength() - first);
    result.TrimRight();
    return result;
}

// Whether a comma-separated header value lists the token (ignoring case).
bool ListsToken(const String &value, const char *token)
{
    const size_t length = std::strlen(token);
    const char *at = value.GetText();
    const char *end = at + value.GetLength();
    while (at < end) {
        const char *comma = static_cast<const char *>(std::memchr(at, ',', static_cast<size_t>(end - at)));
        const char *stop = comma ? comma : end;
        while (at < stop && std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        const char *last = stop;
        while (last > at && std::isspace(static_cast<unsigned char>(last[-1])))
            --last;
        if (static_cast<size_t>(last - at) == length && strncasecmp(at, token, length) == 0)
            return true;
        at = stop + 1;
    }
    return false;
}

// Optional blanks at `at`, moved past.
void SkipOws(const char *&at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
}

// tchar of RFC 9110 §5.6.2.
bool IsTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c));
}

// A token at `at`, moved past; false when none is there.
bool SkipToken(const char *&at, const char *end)
{
    const char *start = at;
    while (at < end && IsTokenChar(*at))
        ++at;
    return at > start;
}

// A quoted string at `at`, moved past; false when it is not one.
bool SkipQuoted(const char *&at, const char *end)
{
    if (at == end || *at != '"')
        return false;
    for (++at; at < end; ++at) {
        if (*at == '"') {
            ++at;
            return true;
        }
        if (*at == '\\' && ++at == end)
            return false;
        if (static_cast<unsigned char>(*at) < 0x20 && *at != '\t')
            return false;
    }
    return false;
}

// A chunk-size line (RFC 9112 §7.1): hexadecimal digits, then nothing or a
// chunk extension (";" name ["=" token or quoted string], repeated, blanks
// allowed around ";" and "="), then the line end. Anything else, no digit
// at all or a size past 64 bits among it, is no chunk size: a body read
// on after it could only be the wrong bytes.
bool ParseChunkSize(const String &line, uint64_t &size)
{
    const char *at = line.GetText();
    const char *end = at + line.GetLength();
    if (end > at && end[-1] == '\n')
        --end;
    if (end > at && end[-1] == '\r')
        --end;
    size = 0;
    const char *digits = at;
    for (; at < end && std::isxdigit(static_cast<unsigned char>(*at)); ++at) {
        if (size > (UINT64_MAX >> 4))
            return false;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
        size = (size << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (at == digits)
        return false;
    for (;;) {
        SkipOws(at, end);
        if (at == end)
            return true;
        if (*at != ';')
            return false;
        ++at;
        SkipOws(at, end);
        if (!SkipToken(at, end))
            return false;
        const char *afterName = at;
        SkipOws(at, end);
        if (at == end || *at != '=') {
            at = afterName;
            continue;
        }
        ++at;
        SkipOws(at, end);
        if (!SkipToken(at, end) && !SkipQuoted(at, end))
            return false;
    }
}

// The body's length from every Content-Length field (RFC 9112 §6.3): one
// decimal number, or a list of the same number repeated (which may be
// taken as one); false for anything else, a list of differing values
// among it, an empty value and a number past 64 bits.
bool ParseContentLength(const HttpHeaderList &headers, uint64_t &length)
{
    bool seen = false;
    for (size_t i = 0; i < headers.Count(); ++i) {
        const auto &header = headers.At(i);
        if (header.first.CompareNoCase("Content-Length") != 0)
            continue;
        const char *at = header.second.GetText();
        const char *end = at + header.second.GetLength();
        for (;;) {
            SkipOws(at, end);
            uint64_t value = 0;
            const char *digits = at;
            for (; at < end && std::isdigit(static_cast<unsigned char>(*at)); ++at) {
                const uint64_t digit = static_cast<uint64_t>(*at - '0');
                if (value > (UINT64_MAX - digit) / 10)
                    return false;
                value = value * 10 + digit;
            }
            if (at == digits || (seen && value != length))
                return false;
            length = value;
            seen = true;
            SkipOws(at, end);
            if (at == end)
                break;
            if (*at != ',')
                return false;
            ++at;
        }
    }
    return seen;
}

// A peer's line as it may be shown: without its line end, control bytes
// as '?', cut at a length a log line holds.
std::string Shown(const String &line)
{
    std::string text(line.GetText(), std::min<size_t>(line.GetLength(), 80));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// Statuses that never carry a body, whatever the headers say.
bool StatusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

HttpClient::HttpClient() : m_impl(new HttpClientImpl) {}

HttpClient::HttpClient(NetSocket::ImplBase *socket) : m_impl(new HttpClientImpl(socket)) {}

HttpClient::~HttpClient()
{
    delete m_impl;
}

void HttpClient::SetMaxBodySize(uint64_t bytes)
{
    g_maxBodySize = bytes;
}

uint64_t HttpClient::GetMaxBodySize()
{
    uint64_t limit = g_maxBodySize.load();
    if (limit == 0)
        limit = DecimalSetting(ZRV_HTTP_MAX_BODY_VARIABLE, kDefaultMaxBodySize);
    return WithinStringLength(limit);
}

HttpClientImpl::~HttpClientImpl()
{
    Close();
}

ZRSRV_RC HttpClientImpl::Connect(const URL &target)
{
    const uint8_t oldTls = m_useTls;
    const uint32_t oldPort = m_port;
    const String oldHost = m_host;
    const ZRSRV_RC rc = HttpClientImplCommon::Connect(target);
    if (rc != ZRSRV_RC_Success)
        return rc;
    // An open connection belongs to the old target: the next request must
    // not reach the old server.
    if (m_socket.IsConnected() && (oldTls != m_useTls || oldPort != m_port || !(oldHost == m_host)))
        Close();
    m_targetSet = 1;
    return ZRSRV_RC_Success;
}

void HttpClientImpl::Close()
{
    if (!m_socket.IsConnected())
        return;
    m_socket.Close();
    Log(ZRV_DEBUG_TRACE, "HttpClient::Close: Connection closed\n");
}

ZRSRV_RC HttpClientImpl::AddAuthorization(HttpHeaderList &headers)
{
    if (m_credentials.CredentialType == KIVO_CredentialType_ObscuredUserAndPassword) {
        char *user = UnobscureString(m_credentials.pszUserName);
        char *password = UnobscureString(m_credentials.pszPassword);
        if (!user || !password) {
            WipeAndFreeString(user);
            WipeAndFreeString(password);
            Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Invalid credential encoding\n");
            return ZRSRV_RC_AccessDenied;
        }
        const size_t userLength = std::strlen(user), passwordLength = std::strlen(password);
        char *joined = static_cast<char *>(AllocMem(userLength + passwordLength + 2));
        std::memcpy(joined, user, userLength);
        joined[userLength] = ':';
        std::memcpy(joined + userLength + 1, password, passwordLength);
        joined[userLength + 1 + passwordLength] = '\0';
        char *encoded = Base64Encode(joined, userLength + 1 + passwordLength, "Basic ");
        if (encoded)
            headers.set("Authorization", encoded, true);
        WipeAndFreeString(encoded);
        WipeAndFreeString(joined);
        WipeAndFreeString(user);
        WipeAndFreeString(password);
    } else if (m_credentials.CredentialType == KIVO_CredentialType_SessionToken) {
        String token;
        token.Assign(m_credentials.szToken, strnlen(m_credentials.szToken, sizeof m_credentials.szToken));
        headers.set("X-Auth-Token", token, true);
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::SendRequest(const HttpRequest &request)
{
    if (!m_ready)
        return ZRSRV_RC_NotSupported;
    if (!m_targetSet)
        return ZRSRV_RC_NotConnected;
    if (m_responsePending)
        return ZRSRV_RC_InvalidOperation;
    m_failure.clear();
    // The header block is complete before anything goes out, so that a
    // request refused for its credentials or its text leaves no part of
    // itself on the connection.
    HttpHeaderList headers;
    ZRSRV_RC rc = BuildHeaders(request, headers);
    if (rc != ZRSRV_RC_Success) {
        Close();
        return rc;
    }
    Log(ZRV_DEBUG_TRACE, "HttpClient::SendRequest: %s %s\n", request.method.GetText(), request.path.GetText());

    if (!m_socket.IsConnected()) {
        const bool certificate = m_useTls && m_credentials.CredentialType == KIVO_CredentialType_PublicKey;
        rc = m_socket.Connect(m_host.GetText(), m_port, m_useTls != 0, certificate ? &m_credentials : nullptr);
        if (rc != ZRSRV_RC_Success)
            return Failed(rc);
    }
    rc = WriteRequest(request, headers);
    if (rc != ZRSRV_RC_Success) {
        Failed(rc);
        Close();
        return rc;
    }
    m_responsePending = 1;
    m_headRequest = request.method.CompareNoCase("HEAD") == 0 ? 1 : 0;
    m_maxBodySize = request.maxBodySize;
    m_bodySink = request.bodySink;
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::BuildHeaders(const HttpRequest &request, HttpHeaderList &headers)
{
    headers.set("Host", m_host, true);
    headers.set("Accept", "*/*", true);
    headers.set("Accept-Encoding", "identity", true);
    headers.set("Connection", "Keep-Alive", true);
    headers.set("User-Agent", kUserAgent, true);
    if (!request.body.IsEmpty()) {
        headers.set("Content-Type", "application/octet-string", true);
        headers.set("Content-Length", String("%u", request.body.GetLength()), true);
    }
    const ZRSRV_RC rc = AddAuthorization(headers);
    if (rc != ZRSRV_RC_Success)
        return rc;
    headers.setAll(m_defaultHeaders, true);
    headers.setAll(request.headers, true);
    if (!FitsOnOneLine(request.method) || !FitsOnOneLine(request.path) || !headers.FitOnOneLine()) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Line break or NUL in the request line or a header\n");
        return ZRSRV_RC_InvalidParameter;
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::WriteRequest(const HttpRequest &request, const HttpHeaderList &headers)
{
    String method(request.method);
    if (char *text = method.GetBuffer())
        StrUpper(text);
    const String requestLine = method + " " + request.path + " HTTP/1.1\r\n";
    if (m_socket.Write(requestLine.GetText()) != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Socket write failed (req)\n");
        return m_socket.lastError;
    }

    size_t size = 0;
    for (size_t i = 0; i < headers.Count(); ++i)
        size += headers.At(i).first.GetLength() + headers.At(i).second.GetLength() + 4;
    String block(size);
    for (size_t i = 0; i < headers.Count(); ++i) {
        block += headers.At(i).first;
        block += ": ";
        block += headers.At(i).second;
        block += "\r\n";
    }
    ZRSRV_RC rc = m_socket.Write(block.GetText(), block.GetLength());
    // The block holds the authorization: it leaves memory with the request.
    WipeMemory(block.GetBuffer(), block.GetLength());
    if (rc == ZRSRV_RC_Success)
        rc = m_socket.Write("\r\n");
    if (rc != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Socket write failed (headers)\n");
        return rc;
    }
    if (!request.body.IsEmpty() &&
        m_socket.Write(request.body.GetText(), request.body.GetLength()) != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Socket write failed (body)\n");
        return m_socket.lastError;
    }
    if (m_socket.Flush() != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::SendRequest: Socket flush failed\n");
        return m_socket.lastError;
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::ReceiveResponse(HttpResponse &response)
{
    response.Reset();
    if (!m_ready)
        return ZRSRV_RC_NotSupported;
    if (!m_responsePending)
        return ZRSRV_RC_InvalidOperation;
    m_responsePending = 0;
    m_failure.clear();
    if (!m_socket.IsConnected())
        return ZRSRV_RC_NotConnected;

    // A download is bounded by its rate, any other answer as a whole: a
    // peer that trickles must not hold the caller for good.
    m_socket.BoundAnswer(m_bodySink ? NetSocket::LowSpeedBound : NetSocket::WholeAnswerBound);
    // A download's receiver may want it to end early (its process is
    // stopping): the socket asks it while it waits.
    if (m_bodySink)
        m_socket.WatchStop(&HttpClientImpl::SinkStops, m_bodySink);
    ZRSRV_RC rc = ReceiveResponseStatus(response);
    if (rc == ZRSRV_RC_Success)
        rc = ReceiveResponseHeaders(response);
    if (rc == ZRSRV_RC_Success)
        rc = ReceiveResponseBody(response);
    m_socket.WatchStop(nullptr, nullptr);
    m_socket.BoundAnswer(NetSocket::NoAnswerBound);
    m_bodySink = nullptr;
    if (rc != ZRSRV_RC_Success)
        Failed(rc);
    if (rc != ZRSRV_RC_Success || !KeepsConnection(response))
        Close();
    return rc;
}

bool HttpClientImpl::SinkStops(void *sink)
{
    return static_cast<HttpBodySink *>(sink)->Stopped();
}

ZRSRV_RC HttpClientImpl::Failed(ZRSRV_RC rc, const std::string &reason)
{
    if (!reason.empty())
        m_failure = reason;
    if (m_failure.empty())
        m_failure = m_socket.Failure();
    if (m_failure.empty())
        m_failure = "The exchange with " + PeerName() + " failed (" + GetReturnCodeText(rc) + ")";
    return rc;
}

std::string HttpClientImpl::PeerName() const
{
    return std::string(m_host.GetText(), m_host.GetLength()) + ":" + std::to_string(m_port);
}

HttpClientImpl::LineResult HttpClientImpl::ReadLine(String &line)
{
    if (m_socket.ReadLine(line) != ZRSRV_RC_Success)
        return LineFailed;
    // A line that fills the read without its line end is longer than any
    // line this client reads; its rest must not pass for lines of its own.
    if (line.IsEmpty() || line[line.GetLength() - 1] != '\n')
        return LineTooLong;
    if (std::memchr(line.GetText(), '\0', line.GetLength()))
        return LineWithNul;
    return LineRead;
}

ZRSRV_RC HttpClientImpl::ReceiveResponseStatus(HttpResponse &response)
{
    String line;
    switch (ReadLine(line)) {
    case LineFailed:
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Socket.ReadLine failed\n");
        return ZRSRV_RC_IOError;
    case LineTooLong:
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Status line too long\n");
        return ZRSRV_RC_IOError;
    case LineWithNul:
    case LineRead:
        break;
    }
    if (line.GetLength() < kVersionLength ||
        (std::memcmp(line.GetText(), kHttp11, kVersionLength) != 0 &&
         std::memcmp(line.GetText(), kHttp10, kVersionLength) != 0) ||
        std::memchr(line.GetText(), '\0', line.GetLength())) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Response doesn't begin with HTTP/1.1\n");
        return ZRSRV_RC_InvalidDataFormat;
    }
    const String digits(line, kVersionLength, kStatusDigits);
    const int status = std::atoi(digits.GetText());
    if (status < 100 || status > 999) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseStatus: Invalid status code\n");
        return ZRSRV_RC_InvalidDataFormat;
    }
    response.status = status;
    m_responseHttp10 = std::memcmp(line.GetText(), kHttp10, kVersionLength) == 0 ? 1 : 0;
    response.statusText = Trimmed(String(line, kVersionLength + kStatusDigits, line.GetLength()));
    if (status < 200 || status > 299)
        Log(ZRV_DEBUG_DETAIL, "HttpClient::ReceiveResponseStatus: %d %s\n", status, response.statusText.GetText());
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::ReceiveResponseHeaders(HttpResponse &response)
{
    String line;
    for (;;) {
        const LineResult read = ReadLine(line);
        if (read == LineFailed || read == LineTooLong) {
            Log(ZRV_DEBUG_ERROR, read == LineFailed ? "HttpClient::ReceiveResponseHeaders: Socket read failed\n"
                                                    : "HttpClient::ReceiveResponseHeaders: Header line too long\n");
            return ZRSRV_RC_IOError;
        }
        line.TrimRight();
        if (read == LineRead && line.IsEmpty()) {
            Log(ZRV_DEBUG_DETAIL, "HttpClient::ReceiveResponseHeaders: Received %d headers\n",
                static_cast<int>(response.headers.Count()));
            return ZRSRV_RC_Success;
        }
        if (response.headers.Count() == HttpClient::kMaxHeaderLines) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseHeaders: More than %u header lines\n",
                static_cast<unsigned>(HttpClient::kMaxHeaderLines));
            return ZRSRV_RC_IOError;
        }
        const char *text = line.GetText();
        const char *colon = static_cast<const char *>(std::memchr(text, ':', line.GetLength()));
        size_t nameStart = 0;
        while (colon && text + nameStart < colon && std::isspace(static_cast<unsigned char>(text[nameStart])))
            ++nameStart;
        // A name made of nothing but blanks is no name: it could not be sent
        // back as the header it claims to be.
        if (read == LineWithNul || !colon || text + nameStart == colon) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseHeaders: Invalid header: %s\n", text);
            return ZRSRV_RC_InvalidDataFormat;
        }
        const size_t nameLength = static_cast<size_t>(colon - text);
        response.headers.add(String(line, 0, nameLength), String(line, nameLength + 1, line.GetLength()));
    }
}

ZRSRV_RC HttpClientImpl::ReceiveResponseBody(HttpResponse &response)
{
    // A body the sink takes never comes into memory: only the request's own
    // cap, if any, holds it. A request's own cap serves the few answers
    // meant to be large; every other answer, and the refusal a download may
    // meet, keeps the client's, which a shared client cannot lift for one
    // of them without lifting it for all.
    Body body(response.body, m_bodySink && m_bodySink->Accept(response) ? m_bodySink : nullptr);
    uint64_t limit;
    if (body.sink)
        limit = m_maxBodySize ? m_maxBodySize : UINT64_MAX;
    else if (m_maxBodySize && !m_bodySink)
        limit = WithinStringLength(m_maxBodySize);
    else
        limit = HttpClient::GetMaxBodySize();
    ZRSRV_RC rc;
    // Only the exact token: any other spelling is not taken for chunked.
    if (response.headers.GetValue("Transfer-Encoding") == String("chunked")) {
        rc = ReceiveChunkedBody(body, limit);
    } else if (response.headers.Has("Content-Length")) {
        uint64_t length = 0;
        if (ParseContentLength(response.headers, length)) {
            rc = ReceiveSizedBody(body, length, limit);
        } else {
            const std::string shown = Shown(response.headers.GetValue("Content-Length"));
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Invalid Content-Length: %s\n", shown.c_str());
            rc = Failed(ZRSRV_RC_IOError,
                        "The answer from " + PeerName() + " has an invalid Content-Length \"" + shown + "\"");
        }
    } else if (IsDelimitedByClose(response)) {
        rc = ReceiveBodyToClose(body, limit);
    } else {
        // No length on a connection the peer keeps: there is no body.
        rc = ZRSRV_RC_Success;
    }
    if (rc == ZRSRV_RC_Success)
        Log(ZRV_DEBUG_DETAIL, "HttpClient::ReceiveResponseBody: Received %llu bytes\n",
            static_cast<unsigned long long>(body.Length()));
    return rc;
}

bool HttpClientImpl::KeepsConnection(const HttpResponse &response)
{
    return response.headers.GetValue("Connection").CompareNoCase("Keep-Alive") == 0;
}

// A response without a length whose connection ends with it: from an
// HTTP/1.0 peer that does not keep the connection, or under
// "Connection: close". Its body is what arrives before the close, unless the
// status or a HEAD request rules a body out.
bool HttpClientImpl::IsDelimitedByClose(const HttpResponse &response) const
{
    if (m_headRequest || StatusHasNoBody(response.status) || KeepsConnection(response))
        return false;
    if (m_responseHttp10)
        return true;
    for (size_t i = 0; i < response.headers.Count(); ++i) {
        const auto &header = response.headers.At(i);
        if (header.first.CompareNoCase("Connection") == 0 && ListsToken(header.second, "close"))
            return true;
    }
    return false;
}

ZRSRV_RC HttpClientImpl::ReceiveBodyToClose(Body &body, uint64_t limit)
{
    Log(ZRV_DEBUG_DETAIL, "HttpClient::ReceiveResponseBody: No length given: reading the body to the close\n");
    for (;;) {
        const uint64_t start = body.Length();
        if (start == limit) {
            // One byte more than the cap refuses the body.
            char probe = 0;
            size_t got = 0;
            const ZRSRV_RC rc = m_socket.Read(&probe, 1, got);
            if (rc != ZRSRV_RC_Success) {
                Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
                return rc;
            }
            if (got == 0)
                return ZRSRV_RC_Success;
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Body up to the close exceeds the limit of %llu\n",
                static_cast<unsigned long long>(limit));
            return ZRSRV_RC_IOError;
        }
        const size_t step = static_cast<size_t>(std::min<uint64_t>(limit - start, kReadStep));
        size_t got = 0;
        const ZRSRV_RC rc = ReadStep(body, step, limit, got);
        if (rc != ZRSRV_RC_Success)
            return rc;
        if (got < step)
            return ZRSRV_RC_Success;
    }
}

ZRSRV_RC HttpClientImpl::ReadStep(Body &body, size_t step, uint64_t ceiling, size_t &got)
{
    if (body.sink)
        return ReadStepToSink(body, step, got);
    // Storage follows the bytes that arrive, not a size announced: it grows
    // by doubling as they come, never past the ceiling.
    String &memory = body.memory;
    const size_t start = memory.GetLength();
    if (start + step > memory.GetCapacity())
        memory.Reserve(static_cast<size_t>(std::min<uint64_t>(
                           std::max<uint64_t>(start + step, 2ull * memory.GetCapacity()), ceiling)),
                       true);
    memory.Resize(start + step);
    got = 0;
    const ZRSRV_RC rc = m_socket.Read(memory.GetBuffer() + start, step, got);
    memory.SetLength(start + got);
    if (rc != ZRSRV_RC_Success)
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
    return rc;
}

// A sink's body passes through one buffer of a read step, whatever its
// length.
ZRSRV_RC HttpClientImpl::ReadStepToSink(Body &body, size_t step, size_t &got)
{
    if (body.buffer.GetCapacity() < kReadStep)
        body.buffer.Reserve(kReadStep, true);
    body.buffer.Resize(step);
    got = 0;
    const ZRSRV_RC rc = m_socket.Read(body.buffer.GetBuffer(), step, got);
    if (rc != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
        return rc;
    }
    if ((got > 0 && !body.sink->Write(body.buffer.GetText(), got)) || body.sink->Stopped()) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: The receiver of the body took no more after %llu bytes\n",
            static_cast<unsigned long long>(body.taken));
        return Failed(ZRSRV_RC_IOError, "The receiver of the body from " + PeerName() + " took no more after " +
                                            std::to_string(body.taken) + " bytes");
    }
    body.taken += got;
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::ReceiveSizedBody(Body &body, uint64_t size, uint64_t limit)
{
    if (size == 0)
        return ZRSRV_RC_Success;
    // A body larger than the cap is refused before anything is reserved.
    if (size > limit) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Body of %llu bytes exceeds the limit of %llu\n",
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
        return Failed(ZRSRV_RC_IOError, "The answer from " + PeerName() + " has a body of " + std::to_string(size) +
                                            " bytes, past the limit of " + std::to_string(limit));
    }
    return ReadBodyBytes(body, size, size);
}

ZRSRV_RC HttpClientImpl::ReceiveChunkedBody(Body &body, uint64_t limit)
{
    String line;
    for (;;) {
        if (ReadLine(line) != LineRead) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
            return ZRSRV_RC_IOError;
        }
        uint64_t size = 0;
        if (!ParseChunkSize(line, size)) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Invalid chunk size line: %s\n", Shown(line).c_str());
            return Failed(ZRSRV_RC_IOError,
                          "The answer from " + PeerName() + " has a broken chunk size line \"" + Shown(line) + "\"");
        }
        if (size == 0)
            break;
        if (size > limit - body.Length()) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Chunk of %llu bytes exceeds the limit of %llu\n",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
            return Failed(ZRSRV_RC_IOError, "The answer from " + PeerName() + " has a chunk of " +
                                                std::to_string(size) + " bytes, past the limit of " +
                                                std::to_string(limit));
        }
        // Storage doubles across the chunks, up to the cap, rather than
        // growing by each chunk: a large body in small chunks would be moved
        // once per chunk.
        const ZRSRV_RC rc = ReadBodyBytes(body, size, limit);
        if (rc != ZRSRV_RC_Success)
            return rc;
        // The chunk's data ends with its line end and nothing else: bytes
        // there mean the size did not tell where the data ends.
        const LineResult read = ReadLine(line);
        if (read == LineFailed) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
            return ZRSRV_RC_IOError;
        }
        if (read != LineRead || !(line == String("\r\n") || line == String("\n"))) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Chunk data longer than its size: %s\n",
                Shown(line).c_str());
            return Failed(ZRSRV_RC_IOError, "The answer from " + PeerName() + " has a chunk longer than its size " +
                                                std::to_string(size));
        }
    }
    // The line after the last chunk; trailer fields are not read.
    if (ReadLine(line) == LineFailed) {
        Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Socket read failed\n");
        return ZRSRV_RC_IOError;
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC HttpClientImpl::ReadBodyBytes(Body &body, uint64_t size, uint64_t ceiling)
{
    const uint64_t end = body.Length() + size;
    while (body.Length() < end) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(end - body.Length(), kReadStep));
        size_t got = 0;
        const ZRSRV_RC rc = ReadStep(body, step, ceiling, got);
        if (rc != ZRSRV_RC_Success)
            return rc;
        // The peer announced more than it sent: a cut body is no response.
        if (got < step) {
            Log(ZRV_DEBUG_ERROR, "HttpClient::ReceiveResponseBody: Connection ended %llu bytes early\n",
                static_cast<unsigned long long>(end - body.Length()));
            return Failed(ZRSRV_RC_IOError, "The connection to " + PeerName() + " ended " +
                                                std::to_string(end - body.Length()) +
                                                " bytes before the end of the body");
        }
    }
    return ZRSRV_RC_Success;
}

} // namespace zrsrv
