#include "vnic/vnic.h"

#include "crypto/cryptoruntime.h"
#include "runtime/clock.h"
#include "smbios/smbios.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Zol {
namespace VNIC {

using zrsrv::crypto::Log;

namespace {

// The data of the Redfish-over-IP protocol record accepted last (a copy:
// the SMBIOS reader may let its table go), and the details of the last
// successful readiness check.
bool g_recordAccepted = false;
std::vector<uint8_t> g_protocol;
ServiceDetails g_details;
bool (*g_rootCheck)() = nullptr;

void ClearDetails()
{
    g_details.format = IP_FORMAT_NONE;
    g_details.address = zrsrv::String();
    g_details.port = 0;
}

void WarnMessage(const char *message)
{
    Log(ZRV_DEBUG_WARNING, "VNIC::GetServiceDetails(), WarnMessage: %s\n", message);
}

void ErrorMessage(const char *message)
{
    Log(ZRV_DEBUG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s\n", message);
}

void RejectedValue(const char *message, const char *value)
{
    Log(ZRV_DEBUG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s, value:%s\n", message, value);
}

bool IsDecimal(const char *text)
{
    if (!*text)
        return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
    }
    return true;
}

// "a.b.c.d" or "a.b.c.d:port" of the default-address setting; the port is
// 443 when the text has none.
bool ParseDefaultAddress(const char *text, ServiceDetails &details)
{
    const char *colon = std::strchr(text, ':');
    const zrsrv::String address = colon ? zrsrv::String(zrsrv::String(text), 0, static_cast<size_t>(colon - text))
                                        : zrsrv::String::Copy(text);
    uint32_t port = DEFAULT_SERVICE_PORT;
    if (colon) {
        if (!IsDecimal(colon + 1) || std::strlen(colon + 1) > 5)
            return false;
        port = static_cast<uint32_t>(std::strtoul(colon + 1, nullptr, 10));
        if (port == 0 || port > 65535)
            return false;
    }
    if (GetIPFormat(address.GetText()) != IP_FORMAT_IPV4)
        return false;
    details.format = IP_FORMAT_IPV4;
    details.address = address;
    details.port = port;
    return true;
}

// The record's formatted area, read only inside it.
class RecordBytes
{
public:
    RecordBytes(SMBIOS &smbios, const SMBIOSHEADER *record) : m_smbios(smbios), m_record(record) {}
    bool Byte(uint32_t offset, uint8_t &value) const { return m_smbios.GetByte(m_record, offset, value); }
    bool Holds(uint32_t offset, uint32_t count) const { return offset + count <= m_record->length; }
    const uint8_t *At(uint32_t offset) const { return reinterpret_cast<const uint8_t *>(m_record) + offset; }

private:
    SMBIOS &m_smbios;
    const SMBIOSHEADER *m_record;
};

bool AcceptRecord()
{
    SMBIOS &smbios = GetProcessSMBIOS();
    const SMBIOSHEADER *record = smbios.GetRecordByType(SMBIOS_TYPE_HOST_INTERFACE, 0);
    if (!record) {
        Log(ZRV_DEBUG_ERROR, "VNIC::Exists, ErrorMessage: No Type 42 SMBIOS Record present\n");
        return false;
    }
    const RecordBytes bytes(smbios, record);
    uint8_t interfaceType = 0, dataLength = 0, deviceType = 0;
    if (!bytes.Byte(HI_INTERFACE_TYPE_OFFSET, interfaceType) || !bytes.Byte(HI_DATA_LENGTH_OFFSET, dataLength) ||
        interfaceType != HOST_INTERFACE_NETWORK || dataLength == 0) {
        Log(ZRV_DEBUG_ERROR, "VNIC::Exists, ErrorMessage: Type 42 SMBIOS Record, Not a Network Interface\n");
        return false;
    }
    if (!bytes.Byte(HI_DATA_OFFSET, deviceType) || deviceType != DEVICE_TYPE_USB_NETWORK ||
        dataLength < HI_MIN_DATA_LENGTH) {
        Log(ZRV_DEBUG_ERROR, "VNIC::Exists, ErrorMessage: Type 42 SMBIOS Record, Not a USB Interface\n");
        return false;
    }
    // Counts and lengths come from firmware: a protocol record that runs
    // past the record's formatted area ends the walk.
    uint32_t at = HI_DATA_OFFSET + dataLength;
    uint8_t protocols = 0;
    if (bytes.Byte(at, protocols)) {
        ++at;
        for (uint8_t i = 0; i < protocols; ++i) {
            uint8_t type = 0, length = 0;
            if (!bytes.Byte(at, type) || !bytes.Byte(at + 1, length) || !bytes.Holds(at + 2, length))
                break;
            const uint8_t *data = bytes.At(at + 2);
            if (type == PROTOCOL_REDFISH_OVER_IP && length >= RFIP_MIN_LENGTH &&
                data[RFIP_SERVICE_IP_FORMAT] == IP_FORMAT_IPV4) {
                g_protocol.assign(data, data + length);
                return true;
            }
            at += 2u + length;
        }
    }
    Log(ZRV_DEBUG_ERROR, "VNIC::Exists, ErrorMessage: No IPv4 protocol\n");
    return false;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

void ProbeFailed(const char *what)
{
    Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Failed, %s\n", what);
}

// One TCP connect to the address; nothing is sent. The socket's own error is
// read once the connect has finished, so a refused connection counts as
// unreachable, and poll serves descriptors of any number.
bool VerifyConnectivity(const ServiceDetails &details)
{
    Log(ZRV_DEBUG_TRACE, "VNIC::VerifyConnectivity() Start\n");
    sockaddr_storage address;
    std::memset(&address, 0, sizeof address);
    socklen_t addressLength = 0;
    const uint16_t port = htons(static_cast<uint16_t>(details.port ? details.port : DEFAULT_SERVICE_PORT));
    if (details.format == IP_FORMAT_IPV4) {
        sockaddr_in *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = port;
        addressLength = sizeof *v4;
        if (inet_pton(AF_INET, details.address.GetText(), &v4->sin_addr) != 1) {
            Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Invalid IP\n");
            return false;
        }
    } else if (details.format == IP_FORMAT_IPV6) {
        sockaddr_in6 *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        addressLength = sizeof *v6;
        if (inet_pton(AF_INET6, details.address.GetText(), &v6->sin6_addr) != 1) {
            Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Invalid IP\n");
            return false;
        }
    } else {
        Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Unknown IP Format\n");
        return false;
    }

    const Descriptor socket_(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_.Get() < 0) {
        Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: INVALID_SOCKET\n");
        return false;
    }
    const int flags = fcntl(socket_.Get(), F_GETFL, 0);
    if (flags < 0 || fcntl(socket_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        ProbeFailed(std::strerror(errno));
        return false;
    }
    if (connect(socket_.Get(), reinterpret_cast<const sockaddr *>(&address), addressLength) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR) {
        ProbeFailed(std::strerror(errno));
        return false;
    }

    Log(ZRV_DEBUG_TRACE, "VNIC::VerifyConnectivity(), InProgress, time(10)s\n");
    // A limit on the peer's answer: scaled no further than a loaded peer allows.
    const int64_t deadline = zrsrv::Clock::RealNowMs() + zrsrv::Clock::PeerWaitMs(PROBE_TIMEOUT_MS);
    pollfd waiting = {socket_.Get(), POLLOUT, 0};
    int ready;
    do {
        waiting.revents = 0;
        ready = poll(&waiting, 1, zrsrv::Clock::RealMsLeft(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Timeout\n");
        return false;
    }
    if (ready < 0) {
        ProbeFailed(std::strerror(errno));
        return false;
    }
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0)
        error = errno;
    if (error != 0) {
        Log(ZRV_DEBUG_ERROR, "VNIC::VerifyConnectivity(), Socket Error Detected. Code: %d, Message: %s\n", error,
            std::strerror(error));
        return false;
    }
    Log(ZRV_DEBUG_TRACE, "VNIC::VerifyConnectivity()\n");
    return true;
}

// Up to three probes with a pause after each failed one but the last.
bool Reachable(const ServiceDetails &details)
{
    for (int attempt = 1; attempt <= PROBE_ATTEMPTS; ++attempt) {
        if (VerifyConnectivity(details))
            return true;
        if (attempt < PROBE_ATTEMPTS) {
            Log(ZRV_DEBUG_TRACE, "VerifyConnectivity failed. Retrying %d.\n", attempt);
            zrsrv::Clock::SleepMs(PROBE_PAUSE_MS);
        }
    }
    return false;
}

} // namespace

bool IsRoot()
{
    return g_rootCheck ? g_rootCheck() : geteuid() == 0;
}

void SetRootCheck(bool (*check)())
{
    g_rootCheck = check;
}

void ForgetProcessState()
{
    g_recordAccepted = false;
    g_protocol.clear();
    g_protocol.shrink_to_fit();
    ClearDetails();
    g_rootCheck = nullptr;
}

bool Exists()
{
    if (g_recordAccepted)
        return true;
    try {
        g_recordAccepted = AcceptRecord();
    } catch (const std::exception &e) {
        Log(ZRV_DEBUG_ERROR, "VNIC::Exists(), ErrorMessage: %s\n", e.what());
        g_recordAccepted = false;
    }
    if (!g_recordAccepted)
        g_protocol.clear();
    return g_recordAccepted;
}

uint32_t GetIPFormat(const char *text)
{
    if (!text)
        return IP_FORMAT_NONE;
    try {
        static const std::regex ipv4(
            "^((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$",
            std::regex::ECMAScript);
        static const std::regex ipv6("^([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}$", std::regex::ECMAScript);
        if (std::regex_match(text, ipv4))
            return IP_FORMAT_IPV4;
        if (std::regex_match(text, ipv6))
            return IP_FORMAT_IPV6;
    } catch (const std::exception &e) {
        Log(ZRV_DEBUG_ERROR, "VNIC::GetIPFormat(), ErrorMessage: %s\n", e.what());
    }
    return IP_FORMAT_NONE;
}

void FormatAddress(zrsrv::String &text, uint32_t format, const uint8_t *bytes)
{
    text = zrsrv::String();
    if (format == IP_FORMAT_IPV4) {
        text = zrsrv::String("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    } else if (format == IP_FORMAT_IPV6) {
        char buffer[INET6_ADDRSTRLEN];
        text = inet_ntop(AF_INET6, bytes, buffer, sizeof buffer) ? zrsrv::String::Copy(buffer)
                                                                 : zrsrv::String("[0::0]");
    }
}

void GetServiceDetails(uint32_t source, ServiceDetails &details, bool &found)
{
    details = ServiceDetails();
    found = false;
    try {
        switch (source) {
        case SOURCE_SMBIOS: {
            Log(ZRV_DEBUG_TRACE, "VNIC::GetServiceDetails(), Using SMBIOS\n");
            if (!Exists()) {
                ErrorMessage("VNIC::Exists returned false");
                return;
            }
            const uint32_t format = g_protocol[RFIP_SERVICE_IP_FORMAT];
            if (format != IP_FORMAT_IPV4 && format != IP_FORMAT_IPV6)
                return;
            details.format = format;
            FormatAddress(details.address, format, &g_protocol[RFIP_SERVICE_IP]);
            details.port = static_cast<uint32_t>(g_protocol[RFIP_SERVICE_PORT] | g_protocol[RFIP_SERVICE_PORT + 1] << 8);
            if (details.port == 0)
                details.port = DEFAULT_SERVICE_PORT;
            found = true;
            return;
        }
        case SOURCE_DEFAULT: {
            Log(ZRV_DEBUG_TRACE, "VNIC::GetServiceDetails(), Using DefaultIP\n");
            zrsrv::String setting;
            const char *text = setting.GetEnv(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE) && !setting.IsEmpty()
                                   ? setting.GetText()
                                   : DEFAULT_SERVICE_ADDRESS;
            if (!ParseDefaultAddress(text, details)) {
                details = ServiceDetails();
                RejectedValue("Unknown IP Format in Environment Variable: " ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, text);
                return;
            }
            found = true;
            return;
        }
        case SOURCE_ENVIRONMENT: {
            Log(ZRV_DEBUG_TRACE, "VNIC::GetServiceDetails(), Using EnvVariable\n");
            zrsrv::String address;
            if (!address.GetEnv(ZRV_VNIC_SERVICE_IP_VARIABLE)) {
                WarnMessage("Environment Variable: " ZRV_VNIC_SERVICE_IP_VARIABLE " not found");
                return;
            }
            const uint32_t format = GetIPFormat(address.GetText());
            if (format == IP_FORMAT_NONE) {
                RejectedValue("Unknown IP Format in Environment Variable: " ZRV_VNIC_SERVICE_IP_VARIABLE,
                              address.GetText());
                return;
            }
            uint32_t port = DEFAULT_SERVICE_PORT;
            zrsrv::String portText;
            if (portText.GetEnv(ZRV_VNIC_SERVICE_PORT_VARIABLE)) {
                errno = 0;
                const long value = std::strtol(portText.GetText(), nullptr, 10);
                // 0 (no digits) stands for 443 later; a value no port can
                // have would be cut to another port on the wire.
                if (value < 0 || value > 65535 || errno == ERANGE) {
                    RejectedValue("Invalid port in Environment Variable: " ZRV_VNIC_SERVICE_PORT_VARIABLE,
                                  portText.GetText());
                    return;
                }
                port = static_cast<uint32_t>(value);
            } else {
                WarnMessage("Environment Variable: " ZRV_VNIC_SERVICE_PORT_VARIABLE " not found, using default");
            }
            details.format = format;
            details.address = address;
            details.port = port;
            found = true;
            return;
        }
        default:
            ErrorMessage("Source not yet implemented ");
            return;
        }
    } catch (const std::exception &e) {
        Log(ZRV_DEBUG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: Generic Exception %s\n", e.what());
        details = ServiceDetails();
        found = false;
    }
}

ZRSRV_RC ReadyToUse()
{
    Log(ZRV_DEBUG_TRACE, "VNIC::ReadyToUse : Start \n");
    if (!IsRoot()) {
        Log(ZRV_DEBUG_ERROR, "VNIC::ReadyToUse : Not running as root on Linux.\n");
        return ZRSRV_RC_InsufficientPrivileges;
    }
    Log(ZRV_DEBUG_TRACE, "VNIC::ReadyToUse : Running as root on Linux.\n");
    try {
        for (uint32_t source = SOURCE_SMBIOS; source <= SOURCE_ENVIRONMENT; ++source) {
            ServiceDetails details;
            bool found = false;
            GetServiceDetails(source, details, found);
            if (!found || details.address.IsEmpty() || !Reachable(details))
                continue;
            Log(ZRV_DEBUG_TRACE, "VNIC::VerifyConnectivity(), InfoMessage: Success\n");
            Log(ZRV_DEBUG_TRACE, "VNIC::GetServiceDetails(), Message :%s \n", "VerifyConnectivity Success");
            g_details = details;
            return ZRSRV_RC_Success;
        }
        ClearDetails();
        Log(ZRV_DEBUG_TRACE, "VNIC::ReadyToUse : End \n");
        return ZRSRV_RC_VnicConnectFailure;
    } catch (const std::exception &e) {
        Log(ZRV_DEBUG_ERROR, "VNIC::ReadyToUse : Generic Exception %s\n", e.what());
    } catch (...) {
        Log(ZRV_DEBUG_ERROR, "VNIC::ReadyToUse : Unknown Exception\n");
    }
    ClearDetails();
    return ZRSRV_RC_ExceptionCaught;
}

zrsrv::String GetIPAddress()
{
    Log(ZRV_DEBUG_TRACE, "VNIC::GetIPAddress() start\n");
    if (ReadyToUse() != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "VNIC::GetIPAddress(), ErrorMessage: ReadyToUse failed\n");
        return zrsrv::String();
    }
    return zrsrv::String::Copy(g_details.address.GetText());
}

uint32_t GetServicePort()
{
    if (ReadyToUse() != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "VNIC::GetServicePort(), ErrorMessage: ReadyToUse failed\n");
        return DEFAULT_SERVICE_PORT;
    }
    return g_details.port;
}

zrsrv::String GetFQDN()
{
    if (!Exists())
        return zrsrv::String();
    const size_t length = g_protocol[RFIP_HOST_NAME_LENGTH];
    if (RFIP_HOST_NAME + length > g_protocol.size())
        return zrsrv::String();
    zrsrv::String name;
    name.Assign(&g_protocol[RFIP_HOST_NAME], strnlen(reinterpret_cast<const char *>(&g_protocol[RFIP_HOST_NAME]), length));
    return name;
}

zrsrv::String GetHostAddress()
{
    zrsrv::String text;
    if (Exists())
        FormatAddress(text, g_protocol[RFIP_HOST_IP_FORMAT], &g_protocol[RFIP_HOST_IP]);
    return text;
}

zrsrv::String GetDeviceID()
{
    Exists();
    return zrsrv::String();
}

zrsrv::String GetSubnet()
{
    Exists();
    return zrsrv::String();
}

ZRSRV_RC ConfigureOSNetworkStack()
{
    if (!Exists())
        return ZRSRV_RC_NotFound;
    return ReadyToUse() == ZRSRV_RC_Success ? ZRSRV_RC_NotSupported : ZRSRV_RC_Success;
}

bool IsJSONResponse(const zrsrv::HttpResponse &response)
{
    zrsrv::String type = response.headers.GetValue("Content-Type");
    const char *text = type.GetText();
    const char *semicolon = static_cast<const char *>(std::memchr(text, ';', type.GetLength()));
    zrsrv::String media(type, 0, semicolon ? static_cast<size_t>(semicolon - text) : type.GetLength());
    media.TrimRight();
    return media.CompareNoCase("application/json") == 0;
}

} // namespace VNIC
} // namespace Zol
