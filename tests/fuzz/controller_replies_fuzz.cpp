// Controller replies as the device layer hands them over: the input is the
// controller's side of a conversation, one reply after another, fed through
// the layer's system-call seam to the commands the agent runs (status and
// firmware version, pass string, BLOB store, BLOB list, Redfish over BLOBs,
// the file repository). Whatever the replies say, every count, length and
// offset is checked before use and the commands end.
//
// Input: byte 0 picks the command; then replies, each a 16-bit little-endian
// word (low 13 bits the length; bit 15 keeps the reply's own sequence
// number, bit 14 its own command, bit 13 loses the reply) and its bytes.
// Unless told otherwise a reply carries the sequence and command of the
// request it answers, so the fuzzer reaches what lies behind the header.
#include "blob/blob.h"
#include "channel/jzvci.h"
#include "channel/kivo.h"
#include "../../controllerlib/commands/command.h"
#include "../../controllerlib/commands/zol.h"
#include "fuzzsupport.h"
#include "runtime/clock.h"
#include "security/kivosecurity.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <vector>

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;
size_t g_at = 0;
uint8_t g_request[8] = {};
int64_t g_now = 0;

int64_t FakeNow() { return g_now; }
void FakeSleep(int64_t ms) { g_now += ms; }

bool MoreReplies() { return g_at + 2 <= g_size; }

int FakeStat(const char *path, struct stat *info)
{
    std::memset(info, 0, sizeof(*info));
    if (std::strstr(path, "zrzol-d0ccb0")) {
        info->st_mode = S_IFCHR | 0600;
        return 0;
    }
    errno = ENOENT;
    return -1;
}
int FakeOpen(const char *, int) { return 10; }
int FakeClose(int) { return 0; }
ssize_t FakeWrite(int, const void *buffer, size_t length)
{
    std::memset(g_request, 0, sizeof(g_request));
    std::memcpy(g_request, buffer, length < sizeof(g_request) ? length : sizeof(g_request));
    return static_cast<ssize_t>(length);
}
ssize_t FakeRead(int, void *buffer, size_t length)
{
    while (MoreReplies()) {
        const uint16_t word = static_cast<uint16_t>(g_data[g_at] | g_data[g_at + 1] << 8);
        g_at += 2;
        size_t n = word & 0x1FFF;
        if (n > g_size - g_at)
            n = g_size - g_at;
        const uint8_t *reply = g_data + g_at;
        g_at += n;
        if (word & 0x2000)
            continue; // lost on the way
        if (n > length)
            n = length;
        uint8_t *out = static_cast<uint8_t *>(buffer);
        std::memcpy(out, reply, n);
        if (!(word & 0x8000) && n >= 4)
            std::memcpy(out + 2, g_request + 2, 2);
        if (!(word & 0x4000) && n >= 6) {
            out[4] = g_request[4];
            out[5] = static_cast<uint8_t>(g_request[5] | 0x80);
        }
        return static_cast<ssize_t>(n);
    }
    // Nothing more to say: the driver's read would have waited its two
    // seconds for nothing.
    g_now += 2000;
    errno = EAGAIN;
    return -1;
}
int FakePoll(struct pollfd *fds, nfds_t count, int timeoutMs)
{
    if (MoreReplies()) {
        for (nfds_t i = 0; i < count; ++i)
            fds[i].revents = fds[i].events & POLLIN;
        return 1;
    }
    if (timeoutMs > 0)
        g_now += timeoutMs;
    return 0;
}
int FakeRand() { return 0; }

const JzvCiSystemCalls kConversation = {FakeStat, FakeOpen, FakeClose, FakeRead, FakeWrite, FakePoll, FakeRand};

void Run(uint8_t command, KIVO::Channel *channel)
{
    zrsrv::ByteBuffer out;
    switch (command % 8) {
    case 0: {
        Zol::FirmwareVersion version = {};
        Zol::GetFirmwareVersion(channel, version);
        Zol::GetGeneration(channel);
        break;
    }
    case 1:
        Zol::GetPassString(channel);
        break;
    case 2:
        Zol::GetFirmwareVersionString(channel);
        Zol::GetSecurityState(channel);
        break;
    case 3: {
        YOLF::BlobInfo info = {};
        Zol::BLOB::Read(channel, "agent", "key", out, &info, nullptr);
        break;
    }
    case 4: {
        std::vector<zrsrv::String> names;
        Zol::BLOB::List(channel, "agent", names);
        break;
    }
    case 5: {
        static const char request[] = "GET /redfish/v1/ HTTP/1.1\r\nHost: zol\r\n\r\n";
        Zol::BLOB::Redfish(channel, request, sizeof(request) - 1, out);
        break;
    }
    case 6: {
        uint64_t length = 0;
        YOLF::BlobInfo info = {};
        Zol::BLOB::GetInfo(channel, "agent", "key", &info, &length);
        static const uint8_t data[5000] = {1, 2, 3};
        Zol::BLOB::Write(channel, "agent", "key", data, sizeof(data), nullptr, nullptr);
        break;
    }
    default: {
        const std::string local = fuzzsupport::TemporaryRoot() + "/repository.bin";
        Zol::GetFileFromRepo(channel, "firmware.bin", local.c_str());
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool seamed = [] {
        JzvCiSetSystemCalls(&kConversation);
        zrsrv::Clock::SetFunctions(FakeNow, FakeSleep);
        return true;
    }();
    (void)seamed;
    g_data = data;
    g_size = size;
    g_at = 1;
    // Every input starts as a fresh process would: nothing known of the
    // controller, the first command sequence next.
    KIVOSEC::ForgetProcessState();
    Zol::ForgetGeneration();
    YOLF::COMMAND::ForgetSequence();
    KivoInitialize(nullptr);
    // Plain packets: the sealed frame has a target of its own.
    KivoDisableSecurity();
    {
        KIVO::Channel channel(0);
        if (channel.status == KIVOERR_Success)
            Run(data[0], &channel);
        channel.Close();
    }
    KivoTerminate();
    return 0;
}
