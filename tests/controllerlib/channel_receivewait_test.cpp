// How long an exchange waits for its reply: whole seconds of the timeout
// (the channel's own when the caller gives 0), spent in 6-second slices of
// the device layer. A node that never answers and a clock that moves only
// when the layer waits make the slices countable.
#include "channel/jzvci.h"
#include "channel/kivo.h"
#include "runtime/clock.h"
#include "security/kivosecurity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

int64_t g_now = 0;
int g_slices = 0; // receive waits with a non-zero timeout

int64_t FakeNow() { return g_now; }
void FakeSleep(int64_t ms) { g_now += ms; }

int SilentStat(const char *path, struct stat *info)
{
    std::memset(info, 0, sizeof(*info));
    if (std::strstr(path, "zrzol-d0ccb0"))
        return 0;
    errno = ENOENT;
    return -1;
}
int SilentOpen(const char *, int) { return 10; }
int SilentClose(int) { return 0; }
ssize_t SilentRead(int, void *, size_t)
{
    errno = EAGAIN;
    return -1;
}
ssize_t SilentWrite(int, const void *, size_t length) { return static_cast<ssize_t>(length); }
// Nothing is ever pending; a wait passes its full slice on the clock.
int SilentPoll(struct pollfd *, nfds_t, int timeoutMs)
{
    if (timeoutMs > 0) {
        ++g_slices;
        g_now += 6000;
    }
    return 0;
}
int SilentRand() { return 0; }

const JzvCiSystemCalls kSilentNode = {SilentStat, SilentOpen, SilentClose, SilentRead,
                                      SilentWrite, SilentPoll, SilentRand};

TEST(ChannelReceiveWait, SlicesFollowTheTimeoutInWholeSeconds)
{
    JzvCiSetSystemCalls(&kSilentNode);
    zrsrv::Clock::SetFunctions(FakeNow, FakeSleep);
    KivoInitialize(nullptr);
    // The silent node could not answer the security layer's status probe.
    KivoDisableSecurity();
    HCHANNEL channel = nullptr;
    ASSERT_EQ(KivoCreate(&channel), KIVOERR_Success);

    const struct
    {
        int32_t timeoutMs;        // given to the exchange
        int32_t channelTimeoutMs; // the channel's receive timeout
        int slices;
    } cases[] = {
        {999, 60000, 1}, {1000, 60000, 1}, {6000, 60000, 1}, {6001, 60000, 2},
        {0, 60000, 10},  {0, 12000, 2},    {0, 12001, 3},
    };
    std::vector<uint8_t> request(8, 0), reply(100);
    request[0] = 8;
    request[4] = 2;
    for (const auto &c : cases) {
        ASSERT_EQ(KivoSetRecvTimeout(channel, c.channelTimeoutMs), KIVOERR_Success);
        g_slices = 0;
        EXPECT_EQ(KivoPacketExchangeSpecifyTimeout(channel, request.data(), reply.data(),
                                                   static_cast<int32_t>(reply.size()), c.timeoutMs),
                  EAGAIN)
            << c.timeoutMs << " / " << c.channelTimeoutMs;
        EXPECT_EQ(g_slices, c.slices) << c.timeoutMs << " / " << c.channelTimeoutMs;
        EXPECT_EQ(KivoNeedsReset(channel), 0) << "a timeout leaves the channel usable";
    }

    EXPECT_EQ(KivoClose(channel), KIVOERR_Success);
    KivoTerminate();
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
    JzvCiSetSystemCalls(nullptr);
}

} // namespace
