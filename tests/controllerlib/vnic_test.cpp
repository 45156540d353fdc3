// Finding the controller's Redfish service on the virtual NIC: the SMBIOS
// host-interface record, the default address, the environment, the TCP
// probe between them, and the "vnic:" server name against the simulator.
#include "redfish/client.h"
#include "http_testsupport.h"
#include "redfish_testsupport.h"
#include "runtime/clock.h"
#include "recordedpauses.h"
#include "scopedenvironment.h"
#include "smbios/smbios.h"
#include "smbiostablebuilder.h"
#include "vnic/vnic.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using redfishtest::Text;
typedef SmbiosTableBuilder::Bytes Bytes;

// A loopback TCP port: listening (probes succeed) or only bound (probes are
// refused; nobody else can take the port while it is held).
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening)
        : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_port(httptest::BindLoopback(m_fd, listening ? 64 : -1))
    {
    }
    ~LoopbackPort()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackPort(const LoopbackPort &) = delete;
    LoopbackPort &operator=(const LoopbackPort &) = delete;

    uint16_t Port() const { return m_port; }
    std::string Text() const { return std::to_string(m_port); }
    // Connections made to it so far (taken off the queue).
    int Accepted()
    {
        int count = 0;
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        for (int fd; (fd = accept(m_fd, nullptr, nullptr)) >= 0; ++count)
            close(fd);
        return count;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// The data of a Redfish-over-IP protocol record.
Bytes RedfishOverIp(uint8_t format, const Bytes &address, uint16_t port, const std::string &hostName = "")
{
    Bytes data(91, 0);
    data[17] = 1;                          // host address format
    const Bytes host = {169, 254, 0, 1};
    std::copy(host.begin(), host.end(), data.begin() + 18);
    data[51] = format;
    std::copy(address.begin(), address.end(), data.begin() + 52);
    data[84] = static_cast<uint8_t>(port & 0xFF);
    data[85] = static_cast<uint8_t>(port >> 8);
    data[90] = static_cast<uint8_t>(hostName.size());
    data.insert(data.end(), hostName.begin(), hostName.end());
    if (data.size() < 92)
        data.resize(92, 0);
    return data;
}

Bytes Cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

struct Protocol
{
    uint8_t type;
    Bytes data;
    int claimedLength = -1; // a length field other than the data's
};

// The formatted area of a type-42 record from offset 4 on.
Bytes HostInterface(const std::vector<Protocol> &protocols, uint8_t interfaceType = 0x40, uint8_t deviceType = 2,
                    uint8_t dataLength = 9, int claimedCount = -1)
{
    Bytes fields = {interfaceType, dataLength};
    Bytes data(dataLength, 0);
    if (dataLength)
        data[0] = deviceType;
    fields.insert(fields.end(), data.begin(), data.end());
    fields.push_back(static_cast<uint8_t>(claimedCount >= 0 ? claimedCount : protocols.size()));
    for (const Protocol &p : protocols) {
        fields.push_back(p.type);
        fields.push_back(static_cast<uint8_t>(p.claimedLength >= 0 ? p.claimedLength : p.data.size()));
        fields.insert(fields.end(), p.data.begin(), p.data.end());
    }
    return fields;
}

const Bytes kLoopback = {127, 0, 0, 1};
const Bytes kIPv6 = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

void Publish(const std::string &root, const Bytes *hostInterface)
{
    SmbiosTableBuilder table;
    table.Add(1, 0x0100, Bytes(20, 0));
    if (hostInterface)
        table.Add(42, 0x0200, *hostInterface);
    table.AddEndOfTable();
    ASSERT_TRUE(table.WriteDeviceFile(root));
}

bool AlwaysRoot() { return true; }
bool NeverRoot() { return false; }

class VnicTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SmbiosTableBuilder::MakeTemporaryRoot(m_root));
        Zol::VNIC::SetRootCheck(AlwaysRoot);
    }
    void TearDown() override
    {
        SmbiosTableBuilder::RemoveTemporaryRoot(m_root);
    }

    std::string m_root;
    // The pauses of the library clock, taken instead of slept.
    testsupport::RecordedPauses clock;
    testsupport::ScopedEnvironment m_default{ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, nullptr};
    testsupport::ScopedEnvironment m_ip{ZRV_VNIC_SERVICE_IP_VARIABLE, nullptr};
    testsupport::ScopedEnvironment m_port{ZRV_VNIC_SERVICE_PORT_VARIABLE, nullptr};
};

// ---- the SMBIOS record --------------------------------------------------------

struct RecordRow
{
    const char *name;
    bool present;
    Bytes fields;
    bool found;
    uint32_t format;
    const char *address;
    uint32_t port;
};

void PrintTo(const RecordRow &r, std::ostream *os) { *os << r.name; }

const RecordRow kRecordRows[] = {
    {"IPv4Service", true, HostInterface({{4, RedfishOverIp(1, {10, 0, 0, 5}, 8443)}}), true, 1, "10.0.0.5", 8443},
    {"PortZeroMeans443", true, HostInterface({{4, RedfishOverIp(1, {10, 0, 0, 5}, 0)}}), true, 1, "10.0.0.5", 443},
    {"NoRecord", false, {}, false, 0, "", 0},
    {"OnlyIPv6Service", true, HostInterface({{4, RedfishOverIp(2, kIPv6, 443)}}), false, 0, "", 0},
    {"IPv4AfterIPv6", true,
     HostInterface({{4, RedfishOverIp(2, kIPv6, 443)}, {4, RedfishOverIp(1, {10, 0, 0, 6}, 444)}}), true, 1,
     "10.0.0.6", 444},
    {"OtherProtocolFirst", true, HostInterface({{2, Bytes(10, 1)}, {4, RedfishOverIp(1, {10, 0, 0, 7}, 445)}}),
     true, 1, "10.0.0.7", 445},
    {"ShortRedfishRecordSkipped", true,
     HostInterface({{4, Cut(RedfishOverIp(1, kLoopback, 1), 91)}, {4, RedfishOverIp(1, {10, 0, 0, 8}, 446)}}),
     true, 1, "10.0.0.8", 446},
    {"NotANetworkInterface", true, HostInterface({{4, RedfishOverIp(1, kLoopback, 1)}}, 0x41), false, 0, "", 0},
    {"NotUsb", true, HostInterface({{4, RedfishOverIp(1, kLoopback, 1)}}, 0x40, 3), false, 0, "", 0},
    {"InterfaceDataTooShort", true, HostInterface({{4, RedfishOverIp(1, kLoopback, 1)}}, 0x40, 2, 7), false, 0, "",
     0},
    {"ProtocolRunsPastTheRecord", true, HostInterface({{4, RedfishOverIp(1, kLoopback, 1), 150}}), false, 0, "", 0},
    {"MoreProtocolsCountedThanPresent", true, HostInterface({{4, RedfishOverIp(2, kIPv6, 1)}}, 0x40, 2, 9, 9), false,
     0, "", 0},
    {"InterfaceDataPastTheRecord", true, Bytes{0x40, 200, 2, 0, 0}, false, 0, "", 0},
};

class SmbiosRecord : public VnicTest, public testing::WithParamInterface<RecordRow>
{
};

TEST_P(SmbiosRecord, GivesTheServiceOfItsIPv4RedfishProtocol)
{
    const RecordRow &row = GetParam();
    Publish(m_root, row.present ? &row.fields : nullptr);
    Zol::VNIC::ServiceDetails details;
    bool found = true;
    Zol::VNIC::GetServiceDetails(Zol::VNIC::SOURCE_SMBIOS, details, found);
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(Zol::VNIC::Exists(), row.found);
    EXPECT_EQ(details.format, row.format);
    EXPECT_EQ(Text(details.address), row.address);
    EXPECT_EQ(details.port, row.port);
    EXPECT_EQ(Text(Zol::VNIC::GetHostAddress()), row.found ? "169.254.0.1" : "");
}

INSTANTIATE_TEST_SUITE_P(Records, SmbiosRecord, testing::ValuesIn(kRecordRows),
                         [](const testing::TestParamInfo<RecordRow> &info) { return std::string(info.param.name); });

TEST_F(VnicTest, HostNameAndAddressesOfTheAcceptedRecord)
{
    const Bytes fields = HostInterface({{4, RedfishOverIp(1, kLoopback, 443, "zol.example")}});
    Publish(m_root, &fields);
    EXPECT_EQ(Text(Zol::VNIC::GetFQDN()), "zol.example");
    EXPECT_EQ(Text(Zol::VNIC::GetHostAddress()), "169.254.0.1");
    EXPECT_EQ(Text(Zol::VNIC::GetDeviceID()), "");
    EXPECT_EQ(Text(Zol::VNIC::GetSubnet()), "");
    // Accepted once, the record stays for the process.
    Publish(m_root, nullptr);
    ForgetProcessSMBIOS();
    EXPECT_TRUE(Zol::VNIC::Exists());
}

// ---- the environment and the address texts ------------------------------------

TEST_F(VnicTest, EnvironmentSourceTakesIPv4AndFullIPv6Only)
{
    const struct {
        const char *name;
        const char *ip;
        const char *port;
        bool found;
        uint32_t format;
        uint32_t expectedPort;
    } cases[] = {
        {"not set", nullptr, "8443", false, 0, 0},
        {"IPv4 without a port", "10.1.2.3", nullptr, true, 1, 443},
        {"IPv4 with a port", "10.1.2.3", "8443", true, 1, 8443},
        {"port without digits", "10.1.2.3", "https", true, 1, 0},
        {"port above 65535", "10.1.2.3", "70000", false, 0, 0},
        {"negative port", "10.1.2.3", "-1", false, 0, 0},
        {"full IPv6", "fe80:0:0:0:0:0:0:1", "443", true, 2, 443},
        {"shortened IPv6", "fe80::1", "443", false, 0, 0},
        {"IPv6 loopback", "::1", "443", false, 0, 0},
        {"octet above 255", "256.1.1.1", nullptr, false, 0, 0},
        {"leading zero", "01.2.3.4", nullptr, false, 0, 0},
        {"host name", "zol.example", nullptr, false, 0, 0},
        {"empty", "", nullptr, false, 0, 0},
    };
    for (const auto &c : cases) {
        testsupport::ScopedEnvironment ip(ZRV_VNIC_SERVICE_IP_VARIABLE, c.ip);
        testsupport::ScopedEnvironment port(ZRV_VNIC_SERVICE_PORT_VARIABLE, c.port);
        Zol::VNIC::ServiceDetails details;
        bool found = !c.found;
        Zol::VNIC::GetServiceDetails(Zol::VNIC::SOURCE_ENVIRONMENT, details, found);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(details.format, c.format) << c.name;
        EXPECT_EQ(Text(details.address), c.found ? c.ip : "") << c.name;
        EXPECT_EQ(details.port, c.expectedPort) << c.name;
    }
    Zol::VNIC::ServiceDetails details;
    bool found = true;
    Zol::VNIC::GetServiceDetails(7, details, found);
    EXPECT_FALSE(found);
}

TEST_F(VnicTest, DefaultSourceIsTheSettingOrTheBuiltInAddress)
{
    const struct {
        const char *setting;
        bool found;
        const char *address;
        uint32_t port;
    } cases[] = {
        {nullptr, true, Zol::VNIC::DEFAULT_SERVICE_ADDRESS, 443},
        {"", true, Zol::VNIC::DEFAULT_SERVICE_ADDRESS, 443},
        {"127.0.0.1", true, "127.0.0.1", 443},
        {"127.0.0.1:9443", true, "127.0.0.1", 9443},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"fe80:0:0:0:0:0:0:1", false, "", 0},
        {"zol.example", false, "", 0},
    };
    for (const auto &c : cases) {
        testsupport::ScopedEnvironment setting(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, c.setting);
        Zol::VNIC::ServiceDetails details;
        bool found = !c.found;
        Zol::VNIC::GetServiceDetails(Zol::VNIC::SOURCE_DEFAULT, details, found);
        const std::string shown = c.setting ? c.setting : "(unset)";
        EXPECT_EQ(found, c.found) << shown;
        EXPECT_EQ(Text(details.address), c.address) << shown;
        EXPECT_EQ(details.port, c.port) << shown;
    }
}

TEST(VnicTexts, AddressFormsAndJsonMediaType)
{
    zrsrv::String text("old");
    Zol::VNIC::FormatAddress(text, 1, kLoopback.data());
    EXPECT_EQ(Text(text), "127.0.0.1");
    const Bytes v6(kIPv6.begin(), kIPv6.end());
    Zol::VNIC::FormatAddress(text, 2, v6.data());
    EXPECT_EQ(Text(text), "fe80::1");
    Zol::VNIC::FormatAddress(text, 3, v6.data());
    EXPECT_EQ(Text(text), "");
    EXPECT_EQ(Zol::VNIC::GetIPFormat(nullptr), 0u);

    const struct {
        const char *contentType;
        bool json;
    } cases[] = {
        {"application/json", true},       {"Application/JSON; charset=utf-8", true},
        {"application/json  ", true},     {"application/jsonx", false},
        {"text/json", false},             {nullptr, false},
    };
    for (const auto &c : cases) {
        zrsrv::HttpResponse response;
        if (c.contentType)
            response.headers.add("content-type", c.contentType);
        EXPECT_EQ(Zol::VNIC::IsJSONResponse(response), c.json) << (c.contentType ? c.contentType : "(none)");
    }
}

// ---- the readiness check ------------------------------------------------------

enum PortKind { NONE, LISTENING, REFUSED };

struct ReadyRow
{
    const char *name;
    PortKind smbios;        // NONE: no type-42 record
    PortKind defaultPort;   // NONE: the setting holds no address
    const char *ip;         // ZRV_VNIC_SERVICE_IP, or null
    PortKind envPort;       // NONE: ZRV_VNIC_SERVICE_PORT unset
    ZRSRV_RC rc;
    const char *source;     // "smbios", "default", "environment" or "" (none)
    size_t pauses;          // 10-second pauses between failed probes
};

void PrintTo(const ReadyRow &r, std::ostream *os) { *os << r.name; }

const ReadyRow kReadyRows[] = {
    {"SmbiosFirst", LISTENING, LISTENING, "127.0.0.1", LISTENING, 0, "smbios", 0},
    {"DefaultWithoutRecord", NONE, LISTENING, nullptr, NONE, 0, "default", 0},
    {"DefaultWhenTheRecordRefuses", REFUSED, LISTENING, nullptr, NONE, 0, "default", 2},
    {"EnvironmentWhenTheDefaultRefuses", NONE, REFUSED, "127.0.0.1", LISTENING, 0, "environment", 2},
    {"EnvironmentWhenBothRefuse", REFUSED, REFUSED, "127.0.0.1", LISTENING, 0, "environment", 4},
    {"EnvironmentAfterABadSetting", NONE, NONE, "127.0.0.1", LISTENING, 0, "environment", 0},
    {"ShortenedIPv6Refused", NONE, REFUSED, "::1", LISTENING, ZRSRV_RC_VnicConnectFailure, "", 2},
    {"NothingInTheEnvironment", NONE, REFUSED, nullptr, NONE, ZRSRV_RC_VnicConnectFailure, "", 2},
    {"EveryAddressRefuses", REFUSED, REFUSED, "127.0.0.1", REFUSED, ZRSRV_RC_VnicConnectFailure, "", 6},
};

class ReadyToUse : public VnicTest, public testing::WithParamInterface<ReadyRow>
{
};

TEST_P(ReadyToUse, ProbesTheSourcesInOrder)
{
    const ReadyRow &row = GetParam();
    LoopbackPort smbiosListening(true), smbiosRefused(false), defaultListening(true), defaultRefused(false),
        envListening(true), envRefused(false);
    LoopbackPort &smbios = row.smbios == LISTENING ? smbiosListening : smbiosRefused;
    LoopbackPort &byDefault = row.defaultPort == LISTENING ? defaultListening : defaultRefused;
    LoopbackPort &env = row.envPort == LISTENING ? envListening : envRefused;
    for (const LoopbackPort *p : {&smbiosListening, &smbiosRefused, &defaultListening, &defaultRefused,
                                  &envListening, &envRefused})
        ASSERT_NE(p->Port(), 0);

    const Bytes fields = HostInterface({{4, RedfishOverIp(1, kLoopback, smbios.Port())}});
    Publish(m_root, row.smbios == NONE ? nullptr : &fields);
    const std::string defaultSetting = row.defaultPort == NONE ? "no address" : "127.0.0.1:" + byDefault.Text();
    testsupport::ScopedEnvironment setting(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, defaultSetting.c_str());
    testsupport::ScopedEnvironment ip(ZRV_VNIC_SERVICE_IP_VARIABLE, row.ip);
    const std::string envPort = env.Text();
    testsupport::ScopedEnvironment port(ZRV_VNIC_SERVICE_PORT_VARIABLE, row.envPort == NONE ? nullptr : envPort.c_str());

    EXPECT_EQ(Zol::VNIC::ReadyToUse(), row.rc);
    EXPECT_EQ(clock.pauses(), std::vector<int64_t>(row.pauses, Zol::VNIC::PROBE_PAUSE_MS));

    const std::string source = row.source;
    const uint32_t expectedPort = source == "smbios"      ? smbios.Port()
                                  : source == "default"   ? byDefault.Port()
                                  : source == "environment" ? env.Port()
                                                            : 443;
    EXPECT_EQ(Text(Zol::VNIC::GetIPAddress()), source.empty() ? "" : "127.0.0.1");
    EXPECT_EQ(Zol::VNIC::GetServicePort(), expectedPort);
    // Three checks, each ending with one probe that reached the listener.
    if (!source.empty()) {
        LoopbackPort &chosen = source == "smbios" ? smbios : source == "default" ? byDefault : env;
        EXPECT_EQ(chosen.Accepted(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadyToUse, testing::ValuesIn(kReadyRows),
                         [](const testing::TestParamInfo<ReadyRow> &info) { return std::string(info.param.name); });

TEST_F(VnicTest, NobodyButRootProbes)
{
    Zol::VNIC::SetRootCheck(NeverRoot);
    LoopbackPort listening(true);
    const std::string setting = "127.0.0.1:" + listening.Text();
    testsupport::ScopedEnvironment byDefault(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, setting.c_str());
    EXPECT_EQ(Zol::VNIC::ReadyToUse(), ZRSRV_RC_InsufficientPrivileges);
    EXPECT_EQ(Text(Zol::VNIC::GetIPAddress()), "");
    EXPECT_EQ(Zol::VNIC::GetServicePort(), 443u);
    EXPECT_EQ(listening.Accepted(), 0);
}

TEST_F(VnicTest, ProbeServesDescriptorsAbove1023)
{
    std::vector<int> held;
    int fd = -1;
    while ((fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
        held.push_back(fd);
        if (fd > 1100)
            break;
    }
    if (fd <= 1100) {
        for (int held_fd : held)
            close(held_fd);
        FAIL() << "the descriptor limit is below 1100";
    }
    LoopbackPort listening(true), refused(false);
    for (const LoopbackPort *p : {&listening, &refused}) {
        const std::string setting = "127.0.0.1:" + p->Text();
        testsupport::ScopedEnvironment byDefault(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, setting.c_str());
        EXPECT_EQ(Zol::VNIC::ReadyToUse(), p == &listening ? 0 : ZRSRV_RC_VnicConnectFailure);
    }
    for (int held_fd : held)
        close(held_fd);
}

TEST_F(VnicTest, ConfigureOSNetworkStackOnlyReports)
{
    LoopbackPort listening(true), refused(false);
    const std::string unreachable = "127.0.0.1:" + refused.Text();
    testsupport::ScopedEnvironment byDefault(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, unreachable.c_str());
    Publish(m_root, nullptr);
    EXPECT_EQ(Zol::VNIC::ConfigureOSNetworkStack(), ZRSRV_RC_NotFound);

    const Bytes reachable = HostInterface({{4, RedfishOverIp(1, kLoopback, listening.Port())}});
    Publish(m_root, &reachable);
    ForgetProcessSMBIOS();
    EXPECT_EQ(Zol::VNIC::ConfigureOSNetworkStack(), ZRSRV_RC_NotSupported);
}

// ---- the "vnic:" server name ------------------------------------------------

TEST_F(VnicTest, VnicServerNameReachesTheServiceTheRecordNames)
{
    zolsimtest::ZolSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The simulator's root is the root from here on.
    const std::string root = sim.Root();
    const Bytes fields = HostInterface({{4, RedfishOverIp(1, kLoopback, static_cast<uint16_t>(sim.HttpsPort()))}});
    Publish(root, &fields);

    redfish::Client client("vnic:");
    ASSERT_EQ(client.lastError, 0);
    EXPECT_EQ(client.vnic, 1);
    zrsrv::HttpResponse response;
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_EQ(client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response), 0);
    EXPECT_NE(Text(response.body).find("RootService"), std::string::npos);
    const std::vector<zolsimtest::RedfishRequest> requests = sim.RedfishRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].transport, "https");
}

TEST_F(VnicTest, VnicServerNameWithoutAnAddressIsRefused)
{
    LoopbackPort refused(false);
    const std::string unreachable = "127.0.0.1:" + refused.Text();
    testsupport::ScopedEnvironment byDefault(ZRV_VNIC_DEFAULT_ADDRESS_VARIABLE, unreachable.c_str());
    Publish(m_root, nullptr);
    redfish::Client client("vnic:");
    EXPECT_EQ(client.lastError, ZRSRV_RC_InvalidServerName);
    EXPECT_EQ(client.pTransport, nullptr);
    EXPECT_EQ(client.vnic, 0);
}

} // namespace
