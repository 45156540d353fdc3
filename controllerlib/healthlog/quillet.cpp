#include "healthlog/quillet.h"

#include "healthlog/quilletcall.h"

#include "channel/kivo.h"
#include "credentials/base64.h"
#include "credentials/credentials.h"
#include "http/httpclient.h"
#include "http/url.h"
#include "runtime/commandoutput.h"
#include "runtime/memory.h"
#include "vnic/vnic.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace {

const char kDefaultKeyMessage[] = "pevra.healthlog.okvwrite:7c41e09b5fa2d8368e1b4f90a3c57d26e8b109f";
const size_t kKeyMessageLength = 64;
static_assert(sizeof kDefaultKeyMessage == kKeyMessageLength + 1, "the key message is 64 characters");
const size_t kKeyBlock = 48;
const size_t kUuidLineLength = 255;
const char kPlatformCommand[] = "esxcli hardware platform get";
const char kOctetStream[] = "application/octet-stream";
const char kWritePath[] = "/okvwrite";

// The HTTPS side: the session token, the key made from it and the target
// found for it. Read and written under one lock: the token is handed over
// on the main thread while the logger may be shipping on another.
std::mutex g_httpsMutex;
zrsrv::String g_sessionToken;
zrsrv::String g_keyToken;
zrsrv::String g_vnicAddress;
uint32_t g_vnicPort = 0;

// The host-channel side. The mutex serialises every exchange with its
// retry and every change of the count and the channel; it lives as long as
// the process, so no caller can ever lock a mutex another has destroyed.
std::recursive_mutex g_channelMutex;
HCHANNEL g_channel = nullptr;
std::atomic<int32_t> g_initCount{0};

// The HTTPS client the requests share: one for the process, made for one
// session token, its connection kept alive between requests and opened
// again when the controller has closed it. A request takes it out of the
// slot for its exchange and puts it back afterwards, so the lock is held
// only for the taking and the putting back, never across the waits of an
// exchange: a request that finds the slot empty (another thread's exchange
// holds the client, however long that peer keeps it waiting) makes a
// client and connection of its own, as if nothing were shared, and its
// call takes no longer than its own exchange. Only one client is kept; a
// second one put back, or one taken before the token was dropped, is
// closed. Never destroyed with the process's static objects (it would
// outlive the TLS library's own clean-up).
struct Link
{
    zrsrv::HttpClient *client = nullptr;
    zrsrv::String token; // the session token the client was made for
};

std::mutex g_linkMutex;
Link g_link;
// Counts the drops of the kept client: a client taken before a drop
// belongs to the dropped token and is not put back.
uint64_t g_linkDrops = 0;
std::atomic<uint64_t> g_connectionsOpened{0};

void DeleteLink(Link &link)
{
    delete link.client;
    link.client = nullptr;
    if (char *text = link.token.GetBuffer())
        WipeMemory(text, link.token.GetLength());
    link.token = zrsrv::String();
}

void DropLink()
{
    Link dropped;
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        dropped = std::move(g_link);
        g_link = Link();
        ++g_linkDrops;
    }
    DeleteLink(dropped);
}

std::atomic<uint16_t> g_sequence{0};
std::atomic<QuilletExchange> g_testExchange{nullptr};

void PutU16(uint8_t *bytes, uint32_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t *bytes, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t *bytes, uint32_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes[offset + i];
    return value;
}

bool ReadSystemUUID(zrsrv::String &uuid)
{
    std::string output;
    if (!zrsrv::ReadCommandOutput(kPlatformCommand, output))
        return false;
    return ParseSystemUUID(output.data(), output.size(), uuid);
}

// The bytes of one UUID line: every word after the first that starts with
// "0x", its low eight bits. False for such a word that is no number.
bool UuidBytes(const std::string &line, std::string &bytes)
{
    size_t at = 0;
    bool first = true;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        const size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at])))
            ++at;
        if (start == at)
            break;
        if (first) {
            first = false;
            continue;
        }
        if (at - start < 2 || line[start] != '0' || line[start + 1] != 'x')
            continue;
        if (at - start == 2)
            return false;
        for (size_t i = start + 2; i < at; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(line[i])))
                return false;
        }
        // The low eight bits of a hexadecimal number are its last two digits.
        const size_t low = at - start - 2 > 2 ? at - 2 : start + 2;
        bytes.push_back(static_cast<char>(std::strtoul(line.substr(low, at - low).c_str(), nullptr, 16)));
    }
    return true;
}

} // namespace

// ---- transport and lifetime -------------------------------------------------

namespace quillet {

bool HttpsMode()
{
    std::lock_guard<std::mutex> lock(g_httpsMutex);
    return !g_sessionToken.IsEmpty();
}

bool HandleAccepted(uint32_t handle)
{
    return handle != 0 || HttpsMode();
}

Call::Call(uint32_t group, uint32_t function)
{
    InitializeQuilletRequest(&m_request);
    std::memset(m_reply.bytes, 0, sizeof m_reply.bytes);
    ::PutU32(m_request.bytes, QUILLET_GROUP_OFFSET, group);
    ::PutU32(m_request.bytes, QUILLET_FUNCTION_OFFSET, function);
}

void Call::PutU32(uint32_t offset, uint32_t value)
{
    ::PutU32(m_request.bytes, offset, value);
}

void Call::PutText(uint32_t offset, uint32_t field, const char *text)
{
    const size_t length = strnlen(text, field - 1);
    std::memcpy(m_request.bytes + offset, text, length);
    m_request.bytes[offset + length] = 0;
}

void Call::PutBytes(uint32_t offset, const void *bytes, uint32_t length)
{
    if (length)
        std::memcpy(m_request.bytes + offset, bytes, length);
}

bool Call::Execute(const char *functionName)
{
    return ExecuteQuilletRequest(&m_request, &m_reply, functionName);
}

uint32_t Call::ReplyU32(uint32_t offset) const
{
    return ::GetU32(m_reply.bytes, offset);
}

} // namespace quillet

bool SetQuilletAuthToken(const char *token)
{
    std::lock_guard<std::mutex> lock(g_httpsMutex);
    g_sessionToken = zrsrv::String::Copy(token);
    return !g_sessionToken.IsEmpty();
}

bool ClearQuilletAuthToken()
{
    {
        std::lock_guard<std::mutex> lock(g_httpsMutex);
        if (char *text = g_sessionToken.GetBuffer())
            WipeMemory(text, g_sessionToken.GetLength());
        g_sessionToken = zrsrv::String();
        g_vnicAddress = zrsrv::String();
        g_vnicPort = 0;
    }
    // Outside the token's lock, which no one holds while taking the link's.
    DropLink();
    return true;
}

bool InitQuilletLibrary()
{
    if (quillet::HttpsMode()) {
        {
            std::lock_guard<std::mutex> lock(g_httpsMutex);
            g_keyToken = zrsrv::String();
        }
        zrsrv::String uuid;
        zrsrv::String key;
        if (!ReadSystemUUID(uuid) || !ComputeQuilletKeyToken(uuid.GetText(), key))
            return false;
        std::lock_guard<std::mutex> lock(g_httpsMutex);
        g_keyToken = key;
        return !g_keyToken.IsEmpty();
    }

    std::lock_guard<std::recursive_mutex> lock(g_channelMutex);
    if (g_initCount.fetch_add(1) == 0) {
        HCHANNEL channel = nullptr;
        if (KivoCreate(&channel) != KIVOERR_Success || !channel) {
            // Nothing is held after a failure, so the next initialisation
            // tries the channel again instead of finding a count without one.
            g_channel = nullptr;
            g_initCount.fetch_sub(1);
            return false;
        }
        g_channel = channel;
    }
    return g_channel != nullptr;
}

void TerminateQuilletLibrary()
{
    if (quillet::HttpsMode()) {
        ClearQuilletAuthToken();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_channelMutex);
    const int32_t now = g_initCount.fetch_sub(1) - 1;
    if (now == 0) {
        if (g_channel)
            KivoClose(g_channel);
        g_channel = nullptr;
    } else if (now < 0) {
        g_initCount.fetch_add(1);
    }
}

void InitializeQuilletRequest(QuilletRequest *request)
{
    if (!request)
        return;
    std::memset(request->bytes, 0, sizeof request->bytes);
    const uint16_t sequence = static_cast<uint16_t>(g_sequence.fetch_add(1) + 1);
    PutU16(request->bytes, 0, QUILLET_REQUEST_SIZE);
    PutU16(request->bytes, 2, sequence);
    PutU16(request->bytes, 4, 0);
    request->bytes[6] = QUILLET_SERVICE;
    request->bytes[7] = 0;
}

bool ExecuteQuilletRequest(const QuilletRequest *request, QuilletReply *reply, const char *functionName)
{
    if (!request || !reply)
        return false;
    if (const QuilletExchange exchange = g_testExchange.load())
        return exchange(request, reply, functionName);
    if (quillet::HttpsMode()) {
        const ZRSRV_RC rc = SendDataToZOL(request, reply, functionName);
        if (rc != ZRSRV_RC_Success)
            PutU32(reply->bytes, QUILLET_RESULT_OFFSET, static_cast<uint32_t>(rc));
        return rc == ZRSRV_RC_Success;
    }
    std::lock_guard<std::recursive_mutex> lock(g_channelMutex);
    if (!g_channel)
        return false;
    // A request that went out may have been carried out before its reply
    // was lost: a record would be logged twice, a file's bytes written twice
    // or its read position moved past bytes nobody got. Only one that never
    // left goes again on the reset channel.
    int32_t sent = 0;
    int32_t status = KivoPacketExchangeTellingSend(g_channel, request, reply, QUILLET_REPLY_SIZE,
                                                   KIVO_DEFAULT_EXCHANGE_TIMEOUT_MS, &sent);
    if (status != KIVOERR_Success && KivoNeedsReset(g_channel) && KivoReset(g_channel) == KIVOERR_Success &&
        !sent)
        status = KivoPacketExchange(g_channel, request, reply, QUILLET_REPLY_SIZE);
    return status == KIVOERR_Success;
}

namespace {

// Where the HTTPS requests go: the target kept from the first request, or
// the virtual NIC's service (the default address when it names none).
void HttpsTarget(zrsrv::String &address, uint32_t &port)
{
    {
        std::lock_guard<std::mutex> lock(g_httpsMutex);
        address = g_vnicAddress;
        port = g_vnicPort;
    }
    if (address.IsEmpty()) {
        address = Zol::VNIC::GetIPAddress();
        if (address.IsEmpty()) {
            Zol::VNIC::ServiceDetails details;
            bool found = false;
            Zol::VNIC::GetServiceDetails(Zol::VNIC::SOURCE_DEFAULT, details, found);
            address = details.address;
        }
    }
    if (port == 0)
        port = Zol::VNIC::GetServicePort();
    std::lock_guard<std::mutex> lock(g_httpsMutex);
    if (!g_sessionToken.IsEmpty()) {
        g_vnicAddress = address;
        g_vnicPort = port;
    }
}

} // namespace

namespace {

// The client for a request under this session token: the kept one when it
// was made for the token, else a new one. drops: the count of drops when it
// was taken, for PutLinkBack.
ZRSRV_RC TakeLink(const zrsrv::String &token, Link &link, uint64_t &drops)
{
    Link other;
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        drops = g_linkDrops;
        if (g_link.client && g_link.token == token) {
            link = std::move(g_link);
            g_link = Link();
            return ZRSRV_RC_Success;
        }
        // A client of another token is of no further use.
        other = std::move(g_link);
        g_link = Link();
    }
    DeleteLink(other);

    Credentials session;
    std::memset(&session, 0, sizeof session);
    session.CredentialType = KIVO_CredentialType_SessionToken;
    std::memcpy(session.szToken, token.GetText(), token.GetLength());
    session.cbToken = token.GetLength();
    zrsrv::HttpClient *client = new zrsrv::HttpClient;
    const ZRSRV_RC rc = client->UseCredentials(session);
    WipeMemory(&session, sizeof session);
    if (rc != ZRSRV_RC_Success) {
        delete client;
        return rc;
    }
    link.client = client;
    link.token = token;
    return ZRSRV_RC_Success;
}

// Keeps the client for the next request, unless one is kept already or the
// token it was made for has been dropped since it was taken.
void PutLinkBack(Link &link, uint64_t drops)
{
    {
        std::lock_guard<std::mutex> lock(g_linkMutex);
        if (!g_link.client && g_linkDrops == drops) {
            g_link = std::move(link);
            link = Link();
            return;
        }
    }
    DeleteLink(link);
}

// One POST and its answer. A kept connection the controller closed while it
// idled is seen before the send, and the request goes on a new one. Once the
// request has gone out, what follows is this call's result, failure
// included: the controller may have carried the request out before its
// answer was lost (it closed, broke off or went silent), and a second send
// would log a record twice, write a file's bytes twice or move its read
// position past bytes nobody got. The connection is closed then, so the
// next request opens a new one. Only a send that failed on the kept
// connection goes once more, on a new connection: a send fails before the
// request's last byte has left, and the controller carries out no request
// it has not got whole.
ZRSRV_RC PostOn(zrsrv::HttpClient &client, const zrsrv::HttpRequest &post, zrsrv::HttpResponse &response)
{
    for (int attempt = 0;; ++attempt) {
        if (!client.ConnectionOpen()) {
            client.Close();
            g_connectionsOpened.fetch_add(1);
        }
        const bool kept = attempt == 0 && client.ConnectionOpen();
        ZRSRV_RC rc = client.SendRequest(post);
        if (rc != ZRSRV_RC_Success) {
            client.Close();
            if (kept)
                continue;
            return rc;
        }
        rc = client.ReceiveResponse(response);
        if (rc != ZRSRV_RC_Success)
            client.Close();
        return rc;
    }
}

} // namespace

ZRSRV_RC SendDataToZOL(const QuilletRequest *request, QuilletReply *reply, const char *functionName)
{
    if (!request || !reply)
        return ZRSRV_RC_InvalidParameter;
    zrsrv::String token;
    zrsrv::String key;
    {
        std::lock_guard<std::mutex> lock(g_httpsMutex);
        token = g_sessionToken;
        key = g_keyToken;
    }
    if (token.IsEmpty() || token.GetLength() > KIVO_MAX_TOKEN)
        return ZRSRV_RC_InvalidParameter;

    Link link;
    uint64_t drops = 0;
    ZRSRV_RC rc = TakeLink(token, link, drops);
    if (rc != ZRSRV_RC_Success)
        return rc;
    zrsrv::URL target;
    target.scheme = "https";
    HttpsTarget(target.host, target.port);
    target.path = kWritePath;
    zrsrv::HttpResponse response;
    rc = link.client->Connect(target);
    if (rc == ZRSRV_RC_Success) {
        zrsrv::HttpRequest post;
        post.method = "POST";
        post.path = target.GetRequestPath();
        post.body.Assign(request->bytes, QUILLET_REQUEST_SIZE);
        post.headers.set("X-OKV-KEY", key, true);
        post.headers.set("X-Auth-Token", token, true);
        post.headers.set("X-FUNC-TYPE", functionName ? functionName : "", true);
        post.headers.set("Content-Type", kOctetStream, true);
        rc = PostOn(*link.client, post, response);
    }
    PutLinkBack(link, drops);
    if (rc != ZRSRV_RC_Success)
        return rc;
    return QuilletReplyFromResponse(response, reply);
}

ZRSRV_RC QuilletReplyFromResponse(const zrsrv::HttpResponse &response, QuilletReply *reply)
{
    if (response.status != 200)
        return response.status == 403 ? QUILLET_REFUSED : ZRSRV_RC_GeneralFailure;
    if (reply && !response.body.IsEmpty() && GetResponseContentType(response).CompareNoCase(kOctetStream) == 0) {
        const size_t length =
            response.body.GetLength() < QUILLET_REPLY_SIZE ? response.body.GetLength() : QUILLET_REPLY_SIZE;
        std::memcpy(reply->bytes, response.body.GetText(), length);
    }
    return ZRSRV_RC_Success;
}

zrsrv::String GetResponseContentType(const zrsrv::HttpResponse &response)
{
    zrsrv::String value = response.headers.GetValue("Content-Type");
    const char *text = value.GetText();
    const char *semicolon = static_cast<const char *>(std::memchr(text, ';', value.GetLength()));
    zrsrv::String type = semicolon ? zrsrv::String(value, 0, static_cast<size_t>(semicolon - text)) : value;
    type.TrimRight();
    return type;
}

// ---- key token ----------------------------------------------------------------

bool ParseSystemUUID(const char *output, size_t length, zrsrv::String &uuid)
{
    if (!output)
        return false;
    // Lines as a reader of at most 255 characters at a time sees them: a
    // longer line comes in several pieces.
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && end - at < kUuidLineLength && output[end] != '\n')
            ++end;
        if (end < length && output[end] == '\n' && end - at < kUuidLineLength)
            ++end;
        const std::string line(output + at, end - at);
        at = end;
        if (line.find("UUID:") == std::string::npos)
            continue;
        std::string bytes;
        if (!UuidBytes(line, bytes) || bytes.empty())
            return false;
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(bytes[i]);
            text += digits[byte >> 4];
            text += digits[byte & 0x0F];
            if ((i == 3 || i == 5 || i == 7 || i == 9) && i + 1 < bytes.size())
                text += '-';
        }
        uuid = zrsrv::String::Copy(text.c_str());
        return true;
    }
    return false;
}

zrsrv::String QuilletKeyMessage()
{
    const char *setting = std::getenv(ZRV_QUILLET_KEY_MESSAGE_VARIABLE);
    if (setting && std::strlen(setting) == kKeyMessageLength) {
        bool printable = true;
        for (const char *c = setting; *c; ++c)
            printable = printable && *c >= 0x20 && *c <= 0x7E;
        if (printable)
            return zrsrv::String::Copy(setting);
    }
    return zrsrv::String(kDefaultKeyMessage);
}

bool ComputeQuilletKeyToken(const char *uuidText, zrsrv::String &token)
{
    if (!uuidText || !*uuidText)
        return false;
    unsigned char key[kKeyBlock] = {0};
    const size_t length = strnlen(uuidText, kKeyBlock - 1);
    for (size_t i = 0; i < length; ++i)
        key[i] = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(uuidText[i])));
    const zrsrv::String message = QuilletKeyMessage();
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int tagLength = 0;
    const bool made = HMAC(EVP_sha384(), key, sizeof key, reinterpret_cast<const unsigned char *>(message.GetText()),
                           message.GetLength() + 1, tag, &tagLength) != nullptr;
    WipeMemory(key, sizeof key);
    if (!made)
        return false;
    char *encoded = Base64Encode(tag, tagLength, nullptr);
    WipeMemory(tag, sizeof tag);
    if (!encoded)
        return false;
    token = zrsrv::String::Copy(encoded);
    FreeMem(encoded);
    return !token.IsEmpty();
}

void SetQuilletExchangeForTests(QuilletExchange exchange)
{
    g_testExchange = exchange;
}

uint64_t QuilletConnectionsOpened()
{
    return g_connectionsOpened.load();
}

bool QuilletConnectionKept()
{
    std::lock_guard<std::mutex> lock(g_linkMutex);
    return g_link.client && g_link.client->ConnectionOpen();
}

void ForgetQuilletState()
{
    g_testExchange = nullptr;
    ClearQuilletAuthToken();
    g_connectionsOpened = 0;
    {
        std::lock_guard<std::mutex> lock(g_httpsMutex);
        g_keyToken = zrsrv::String();
    }
    std::lock_guard<std::recursive_mutex> lock(g_channelMutex);
    g_channel = nullptr;
    g_initCount = 0;
    g_sequence = 0;
}
