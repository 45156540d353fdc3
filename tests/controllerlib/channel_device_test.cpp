// The host channel's device layer: node discovery, the open walk over the
// nodes, send limits and the two receive paths, first with system calls
// replaced (exact errnos, counted calls), then against the simulated
// controller's socket nodes.
#include "channel/jzvci.h"
#include "zolsimfixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// ---- a scripted set of device nodes ---------------------------------------

struct FakeNodes
{
    std::set<int> present;
    std::map<int, int> openErrno; // node index -> errno of open (absent: opens)
    int rand = 0;
    int probePoll = 0;            // what poll() answers the probe after the first open
    int pollResult = 1;           // what later polls answer, once the script is spent
    int pollErrno = EBADF;        // the errno of a failing poll
    std::deque<std::pair<int, int>> pollScript; // later polls' answers first: result, errno
    int readErrno = EAGAIN;       // reads fail with this; 0: they return readBytes
    ssize_t readBytes = 0;
    int writeErrno = 0;
    int openFd = 10;              // descriptor handed out by a successful open

    int stats = 0;
    std::vector<int> opened;      // every node index open was tried on
    int polls = 0;
    std::vector<int> pollMs;      // the time-outs of the polls after the probe
    int reads = 0;
    int writes = 0;
    std::vector<int> closed;
};

FakeNodes *g_nodes = nullptr;

int IndexOf(const char *path)
{
    const char *digits = std::strstr(path, "zrzol-d0ccb");
    return digits ? std::atoi(digits + std::strlen("zrzol-d0ccb")) : -1;
}

int FakeStat(const char *path, struct stat *info)
{
    ++g_nodes->stats;
    std::memset(info, 0, sizeof(*info));
    if (g_nodes->present.count(IndexOf(path)))
        return 0;
    errno = ENOENT;
    return -1;
}

int FakeOpen(const char *path, int)
{
    const int index = IndexOf(path);
    g_nodes->opened.push_back(index);
    auto it = g_nodes->openErrno.find(index);
    if (it != g_nodes->openErrno.end() && it->second) {
        errno = it->second;
        return -1;
    }
    return g_nodes->openFd;
}

int FakeClose(int fd)
{
    g_nodes->closed.push_back(fd);
    return 0;
}

ssize_t FakeRead(int, void *, size_t)
{
    ++g_nodes->reads;
    if (g_nodes->readErrno) {
        errno = g_nodes->readErrno;
        return -1;
    }
    return g_nodes->readBytes;
}

ssize_t FakeWrite(int, const void *, size_t length)
{
    ++g_nodes->writes;
    if (g_nodes->writeErrno) {
        errno = g_nodes->writeErrno;
        return -1;
    }
    return static_cast<ssize_t>(length);
}

int FakePoll(struct pollfd *, nfds_t, int timeoutMs)
{
    if (g_nodes->polls++ == 0)
        return g_nodes->probePoll;
    g_nodes->pollMs.push_back(timeoutMs);
    int result = g_nodes->pollResult;
    int error = g_nodes->pollErrno;
    if (!g_nodes->pollScript.empty()) {
        std::tie(result, error) = g_nodes->pollScript.front();
        g_nodes->pollScript.pop_front();
    }
    if (result < 0)
        errno = error;
    return result;
}

int FakeRand() { return g_nodes->rand; }

const JzvCiSystemCalls kFakeCalls = {FakeStat, FakeOpen, FakeClose, FakeRead, FakeWrite, FakePoll, FakeRand};

class DeviceLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_nodes = &nodes;
        JzvCiSetSystemCalls(&kFakeCalls);
    }
    void TearDown() override
    {
        while (initialised-- > 0)
            JzvCiTerminate();
        JzvCiSetSystemCalls(nullptr);
        g_nodes = nullptr;
    }
    JZVCI_STATUS Initialize()
    {
        ++initialised;
        return JzvCiInitialize(nullptr);
    }
    JZVCI_STATUS Create(JZVCI_HANDLE *handle)
    {
        return JzvCiCreate(0, handle, 2, 4096, 2, 4096, 0);
    }
    // Opens a channel on node 0 whose receive path is poll (probe answers 0)
    // or plain reads (probe answers 1).
    JZVCI_HANDLE OpenOne(bool usePoll)
    {
        nodes.present = {0};
        nodes.probePoll = usePoll ? 0 : 1;
        Initialize();
        JZVCI_HANDLE handle = nullptr;
        EXPECT_EQ(Create(&handle), JzvCiSuccess);
        EXPECT_EQ(JzvCiUsesPoll(), usePoll);
        return handle;
    }

    FakeNodes nodes;
    int initialised = 0;
};

struct DiscoveryCase
{
    const char *name;
    std::set<int> present;
    uint32_t count;
};

TEST_F(DeviceLayer, DiscoveryCountsConsecutiveNodesOnly)
{
    std::set<int> all25;
    for (int i = 0; i < 25; ++i)
        all25.insert(i);
    const DiscoveryCase cases[] = {
        {"gap after two", {0, 1, 3}, 2},
        {"twenty-five nodes", all25, 24},
        {"none", {}, 0},
        {"no node zero", {1, 2}, 0},
    };
    for (const DiscoveryCase &c : cases) {
        nodes.present = c.present;
        const JZVCI_STATUS status = Initialize();
        EXPECT_EQ(JzvCiDeviceCount(), c.count) << c.name;
        EXPECT_EQ(status, c.count ? JzvCiSuccess : JzvCiErrNoDevices) << c.name;
        JzvCiTerminate();
        --initialised;
    }
}

TEST_F(DeviceLayer, OnlyTheFirstInitializeProbesAndTerminateStopsAtZero)
{
    nodes.present = {0};
    EXPECT_EQ(Initialize(), JzvCiSuccess);
    const int probed = nodes.stats;
    EXPECT_EQ(Initialize(), JzvCiSuccess);
    EXPECT_EQ(nodes.stats, probed);

    JzvCiTerminate();
    JzvCiTerminate();
    JzvCiTerminate(); // once too often: the count stays at 0
    initialised = 0;
    nodes.present = {};
    EXPECT_EQ(Initialize(), JzvCiErrNoDevices) << "a full terminate must make the next initialise probe again";
    EXPECT_GT(nodes.stats, probed);
}

TEST_F(DeviceLayer, NoDevicesRefusesCreate)
{
    Initialize();
    JZVCI_HANDLE handle = reinterpret_cast<JZVCI_HANDLE>(1);
    EXPECT_EQ(Create(&handle), JzvCiErrNoDevices);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(nodes.opened.empty());
}

struct OpenCase
{
    const char *name;
    std::set<int> present;
    int rand;
    std::map<int, int> openErrno;
    JZVCI_STATUS status;
    std::vector<int> tried;
    int channel;
};

TEST_F(DeviceLayer, OpenWalksTheNodesFromARandomStart)
{
    const int half = 1 << 30; // rand() / 2^31 = 0.5
    const OpenCase cases[] = {
        {"first node opens", {0, 1}, 0, {}, JzvCiSuccess, {0}, 0},
        {"random start wraps", {0, 1, 2}, 0x7FFFFFFF, {{2, EBUSY}}, JzvCiSuccess, {2, 0}, 0},
        {"start in the middle", {0, 1, 2, 3}, half, {}, JzvCiSuccess, {2}, 2},
        {"all busy: each once", {0, 1, 2}, 0, {{0, EBUSY}, {1, EBUSY}, {2, EBUSY}}, JzvCiErrNoChannel, {0, 1, 2}, -1},
        {"other errors skip", {0, 1}, 0, {{0, EIO}}, JzvCiSuccess, {0, 1}, 1},
        {"access denied ends at once", {0, 1}, 0, {{0, EACCES}}, JzvCiErrAccessDenied, {0}, -1},
    };
    for (const OpenCase &c : cases) {
        nodes.present = c.present;
        nodes.rand = c.rand;
        nodes.openErrno = c.openErrno;
        nodes.opened.clear();
        Initialize();
        JZVCI_HANDLE handle = nullptr;
        EXPECT_EQ(Create(&handle), c.status) << c.name;
        EXPECT_EQ(nodes.opened, c.tried) << c.name;
        EXPECT_EQ(JzvCiGetChannelNumber(handle, nullptr), c.channel) << c.name;
        if (handle) {
            EXPECT_EQ(JzvCiClose(handle), JzvCiSuccess);
        }
        JzvCiTerminate();
        --initialised;
    }
}

TEST_F(DeviceLayer, SendLengthLimitsAndWriteErrors)
{
    JZVCI_HANDLE handle = OpenOne(true);
    std::vector<unsigned char> packet(5000, 0);
    struct
    {
        uint32_t length;
        int writeErrno;
        JZVCI_STATUS status;
        uint32_t bytes;
        int writes;
    } cases[] = {
        {7, 0, JzvCiErrBadParameter, 0, 0},
        {4097, 0, JzvCiErrBadParameter, 0, 0},
        {8, 0, JzvCiSuccess, 8, 1},
        {4096, 0, JzvCiSuccess, 4096, 1},
        {16, EBUSY, JzvCiErrBusy, 0, 1},
        {16, EPIPE, JzvCiErrIo, 0, 1},
    };
    for (const auto &c : cases) {
        nodes.writes = 0;
        nodes.writeErrno = c.writeErrno;
        JZVCI_STATUS status = 99;
        EXPECT_EQ(JzvCiSend(handle, packet.data(), c.length, &status), c.bytes) << c.length;
        EXPECT_EQ(status, c.status) << c.length << " errno " << c.writeErrno;
        EXPECT_EQ(nodes.writes, c.writes) << c.length;
    }
    JZVCI_STATUS status = 0;
    EXPECT_EQ(JzvCiSend(nullptr, packet.data(), 8, &status), 0u);
    EXPECT_EQ(status, JzvCiErrBadParameter);
    JzvCiClose(handle);
}

TEST_F(DeviceLayer, ReceiveWithoutPollRetriesEagainByTheWait)
{
    JZVCI_HANDLE handle = OpenOne(false);
    struct
    {
        bool withRecord;
        uint32_t waitMs;
        int reads;
    } cases[] = {{true, 6000, 4}, {true, 1999, 1}, {true, 2000, 2}, {true, 0, 1}, {false, 0, 1}};
    unsigned char buffer[64];
    for (const auto &c : cases) {
        nodes.reads = 0;
        JzvCiTimeout wait = {c.waitMs, 0};
        JZVCI_STATUS status = 0;
        EXPECT_EQ(JzvCiRecv(handle, buffer, sizeof(buffer), &status, c.withRecord ? &wait : nullptr), 0u);
        EXPECT_EQ(status, JzvCiErrTimeout) << c.waitMs;
        EXPECT_EQ(nodes.reads, c.reads) << c.waitMs;
    }
    nodes.reads = 0;
    nodes.readErrno = EIO;
    JzvCiTimeout wait = {6000, 0};
    JZVCI_STATUS status = 0;
    JzvCiRecv(handle, buffer, sizeof(buffer), &status, &wait);
    EXPECT_EQ(status, JzvCiErrIo);
    EXPECT_EQ(nodes.reads, 1) << "a hard error must end the attempts";
    JzvCiClose(handle);
}

TEST_F(DeviceLayer, ReceiveWithPollReadsOnlyWhenReady)
{
    JZVCI_HANDLE handle = OpenOne(true);
    unsigned char buffer[64];
    const JzvCiTimeout wait = {6000, 0};
    // A signal ends poll() with EINTR; the wait must go on, since the read
    // after it blocks on the node with no bound when the reply was lost.
    const struct
    {
        const char *name;
        std::deque<std::pair<int, int>> polls; // result, errno
        int readErrno;
        JZVCI_STATUS status;
        uint32_t bytes;
        int reads;
    } cases[] = {
        {"nothing in time", {{0, 0}}, 0, JzvCiErrTimeout, 0, 0},
        {"ready", {{1, 0}}, 0, JzvCiSuccess, 24, 1},
        {"poll failed: one read tells", {{-1, EBADF}}, EIO, JzvCiErrIo, 0, 1},
        {"poll failed, read succeeds", {{-1, ENOMEM}}, 0, JzvCiSuccess, 24, 1},
        {"signal, then nothing in time", {{-1, EINTR}, {0, 0}}, 0, JzvCiErrTimeout, 0, 0},
        {"signal, then ready", {{-1, EINTR}, {1, 0}}, 0, JzvCiSuccess, 24, 1},
        {"signals, then ready", {{-1, EINTR}, {-1, EINTR}, {-1, EINTR}, {1, 0}}, 0, JzvCiSuccess, 24, 1},
        {"signal, then poll failed", {{-1, EINTR}, {-1, EBADF}}, EIO, JzvCiErrIo, 0, 1},
    };
    for (const auto &c : cases) {
        nodes.pollScript = c.polls;
        nodes.pollResult = 1; // a poll past the script: ready, so a wrong extra poll still ends
        nodes.pollMs.clear();
        nodes.reads = 0;
        nodes.readErrno = c.readErrno;
        nodes.readBytes = 24;
        JZVCI_STATUS status = 99;
        EXPECT_EQ(JzvCiRecv(handle, buffer, sizeof(buffer), &status, &wait), c.bytes) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(nodes.reads, c.reads) << c.name;
        EXPECT_EQ(nodes.pollMs.size(), c.polls.size()) << c.name;
        ASSERT_FALSE(nodes.pollMs.empty()) << c.name;
        // However small the time scale, the peer keeps five real seconds to
        // answer; a poll after a signal waits only what is left of them.
        EXPECT_GE(nodes.pollMs.front(), 5000) << c.name;
        EXPECT_LE(nodes.pollMs.front(), 6000) << c.name;
        for (size_t i = 1; i < nodes.pollMs.size(); ++i) {
            EXPECT_GT(nodes.pollMs[i], 0) << c.name;
            EXPECT_LE(nodes.pollMs[i], nodes.pollMs[i - 1]) << c.name;
        }
    }

    JZVCI_STATUS status = 0;
    EXPECT_EQ(JzvCiRecv(nullptr, buffer, sizeof(buffer), &status, &wait), 0u);
    EXPECT_EQ(status, JzvCiErrBadParameter);
    JzvCiClose(handle);
}

TEST_F(DeviceLayer, CloseLeavesStandardDescriptorsAlone)
{
    nodes.present = {0};
    Initialize();
    for (int fd : {0, 1, 2, 3, 17}) {
        nodes.openFd = fd;
        nodes.closed.clear();
        JZVCI_HANDLE handle = nullptr;
        ASSERT_EQ(Create(&handle), JzvCiSuccess);
        EXPECT_EQ(JzvCiClose(handle), JzvCiSuccess);
        EXPECT_EQ(nodes.closed, fd > 2 ? std::vector<int>{fd} : std::vector<int>{}) << fd;
    }
    EXPECT_EQ(JzvCiClose(nullptr), JzvCiErrBadParameter);
    char notAHandle[64] = "Xol!";
    EXPECT_EQ(JzvCiClose(reinterpret_cast<JZVCI_HANDLE>(notAHandle)), JzvCiErrBadParameter);
    JZVCI_STATUS status = 0;
    EXPECT_EQ(JzvCiGetChannelNumber(reinterpret_cast<JZVCI_HANDLE>(notAHandle), &status), -1);
    EXPECT_EQ(status, JzvCiErrBadParameter);
    JZVCI_HANDLE opened = reinterpret_cast<JZVCI_HANDLE>(1);
    EXPECT_EQ(JzvCiOpen(0, &opened), JzvCiErrNotImplemented);
    EXPECT_EQ(opened, nullptr);
}

// ---- against the simulated controller --------------------------------------

TEST(DeviceLayerOnSockets, SocketNodesBehaveAsTheDriversNodes)
{
    zolsimtest::ZolSim sim;
    ASSERT_TRUE(sim.Start({"0,1,3", {"generation=4"}})) << sim.LastError();
    ASSERT_EQ(JzvCiInitialize(nullptr), JzvCiSuccess);
    EXPECT_EQ(JzvCiDeviceCount(), 2u) << "node 3 lies behind a gap";

    JZVCI_HANDLE first = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(JzvCiCreate(0, &first, 2, 4096, 2, 4096, 0), JzvCiSuccess);
    EXPECT_TRUE(JzvCiUsesPoll());
    ASSERT_EQ(JzvCiCreate(0, &second, 2, 4096, 2, 4096, 0), JzvCiSuccess);
    EXPECT_NE(JzvCiGetChannelNumber(first, nullptr), JzvCiGetChannelNumber(second, nullptr));
    EXPECT_EQ(JzvCiCreate(0, &third, 2, 4096, 2, 4096, 0), JzvCiErrNoChannel) << "both nodes are taken";

    // One write is one packet, one read one reply.
    const unsigned char status[8] = {8, 0, 0x34, 0x12, 2, 0, 0, 0};
    JZVCI_STATUS result = 99;
    EXPECT_EQ(JzvCiSend(first, status, sizeof(status), &result), 8u);
    EXPECT_EQ(result, JzvCiSuccess);
    unsigned char reply[4096];
    JzvCiTimeout wait = {6000, 0};
    EXPECT_EQ(JzvCiRecv(first, reply, sizeof(reply), &result, &wait), 100u);
    EXPECT_EQ(result, JzvCiSuccess);
    EXPECT_EQ(reply[2] | reply[3] << 8, 0x1234);
    EXPECT_EQ(reply[4] | reply[5] << 8, 0x8002);

    // The controller dropping the channel shows as an I/O error.
    ASSERT_TRUE(sim.Op("reset", "{}")) << sim.LastError();
    EXPECT_EQ(JzvCiRecv(first, reply, sizeof(reply), &result, &wait), 0u);
    EXPECT_EQ(result, JzvCiErrIo);
    EXPECT_EQ(JzvCiSend(first, status, sizeof(status), &result), 0u);
    EXPECT_EQ(result, JzvCiErrIo);

    JzvCiClose(first);
    JzvCiClose(second);
    ASSERT_TRUE(sim.Fault(R"({"kind":"deny","count":-1})")) << sim.LastError();
    EXPECT_EQ(JzvCiCreate(0, &third, 2, 4096, 2, 4096, 0), JzvCiErrAccessDenied);
    JzvCiTerminate();

    // A node taken away is gone from discovery; put back, it counts again.
    ASSERT_TRUE(sim.Op("node", R"({"index":1,"present":false})")) << sim.LastError();
    EXPECT_EQ(JzvCiInitialize(nullptr), JzvCiSuccess);
    EXPECT_EQ(JzvCiDeviceCount(), 1u);
    JzvCiTerminate();
    ASSERT_TRUE(sim.Op("node", R"({"index":1,"present":true})")) << sim.LastError();
    EXPECT_EQ(JzvCiInitialize(nullptr), JzvCiSuccess);
    EXPECT_EQ(JzvCiDeviceCount(), 2u);
    JzvCiTerminate();
}

TEST(DeviceLayerOnSockets, StatusReplyCarriesTheControllersSettings)
{
    zolsimtest::ZolSim sim;
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    EXPECT_FALSE(sim.Set(R"({"generation":"five"})")) << "the simulator refuses a mistyped setting";
    ASSERT_TRUE(sim.Set(R"({"generation":5,"firmware_major":2,"firmware_minor":30,"security_state":6})"))
        << sim.LastError();
    ASSERT_EQ(JzvCiInitialize(nullptr), JzvCiSuccess);
    JZVCI_HANDLE handle = nullptr;
    ASSERT_EQ(JzvCiCreate(0, &handle, 2, 4096, 2, 4096, 0), JzvCiSuccess);
    const unsigned char status[8] = {8, 0, 1, 0, 2, 0, 0, 0};
    JZVCI_STATUS result = 99;
    ASSERT_EQ(JzvCiSend(handle, status, sizeof(status), &result), 8u);
    unsigned char reply[4096];
    JzvCiTimeout wait = {6000, 0};
    ASSERT_EQ(JzvCiRecv(handle, reply, sizeof(reply), &result, &wait), 100u);
    EXPECT_EQ(reply[16], 30);
    EXPECT_EQ(reply[17], 2);
    EXPECT_EQ(reply[71], 5);
    EXPECT_EQ(reply[72], 6);
    // 13 May 2020: day 13 in bits 1-5, month 5 in bits 6-9, year-1990 above.
    EXPECT_EQ(reply[20] | reply[21] << 8, 13 << 1 | 5 << 6 | 30 << 10);
    JzvCiClose(handle);
    JzvCiTerminate();
}

} // namespace
