#include "channel/jzvci.h"

#include "channel/channeldebug.h"
#include "runtime/clock.h"
#include "runtime/memory.h"
#include "runtime/systempath.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

struct JzvCiParameters
{
    char signature[4];
    uint64_t sendBufferCount;
    uint64_t sendBufferSize;
    uint64_t recvBufferCount;
    uint64_t recvBufferSize;
    int32_t priority;
    int32_t fd;
    int32_t channelNumber;
};

namespace {

const char kSignature[4] = {'Z', 'o', 'l', '!'};

// The layer's module state. Only the init count is atomic: initialisation,
// termination and the first open are not raced with each other.
std::atomic<int32_t> s_InitCount{0};
uint32_t s_DeviceCount = 0;
bool s_PollProbeDone = false;
bool s_UsePoll = false;

// ---- the real system calls ------------------------------------------------

// The socket stand-in for a device node answers every connection with one
// packet: the magic and the errno an open() of the node would have given.
const char kOpenMagic[4] = {'Z', 'O', 'P', 'N'};
const int kOpenHandshakeBytes = 8;
// A bound on how long the stand-in may take to accept, not a pause: the
// driver's open() does not return before the node is ours.
const int kOpenHandshakeLimitMs = 10000;

int ConnectNode(const char *path)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path, length + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    do {
        result = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    unsigned char handshake[kOpenHandshakeBytes];
    pollfd wait = {fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, kOpenHandshakeLimitMs);
    } while (ready < 0 && errno == EINTR);
    ssize_t got = -1;
    if (ready > 0)
        got = recv(fd, handshake, sizeof(handshake), 0);
    int error = EIO;
    if (got == kOpenHandshakeBytes && std::memcmp(handshake, kOpenMagic, 4) == 0) {
        error = handshake[4] | handshake[5] << 8 | handshake[6] << 16 | handshake[7] << 24;
        if (error == 0)
            return fd;
    }
    close(fd);
    errno = error;
    return -1;
}

int RealOpenNode(const char *path, int flags)
{
    struct stat info;
    if (stat(path, &info) == 0 && S_ISSOCK(info.st_mode))
        return ConnectNode(path);
    return open(path, flags);
}

ssize_t RealRead(int fd, void *buffer, size_t length)
{
    const ssize_t got = recv(fd, buffer, length, 0);
    if (got < 0 && errno == ENOTSOCK)
        return read(fd, buffer, length);
    // On a socket node an empty read is the controller side going away; the
    // driver reports that as a failed read, so this does too.
    if (got == 0 && length > 0) {
        errno = ECONNRESET;
        return -1;
    }
    return got;
}

ssize_t RealWrite(int fd, const void *buffer, size_t length)
{
    // No SIGPIPE when the socket stand-in has gone: the write just fails.
    const ssize_t sent = send(fd, buffer, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK)
        return write(fd, buffer, length);
    return sent;
}

int RealStat(const char *path, struct stat *info) { return stat(path, info); }
int RealClose(int fd) { return close(fd); }
int RealPoll(struct pollfd *fds, nfds_t count, int timeoutMs) { return poll(fds, count, timeoutMs); }
int RealRand() { return rand(); }

const JzvCiSystemCalls kRealCalls = {RealStat, RealOpenNode, RealClose, RealRead, RealWrite, RealPoll, RealRand};
std::atomic<const JzvCiSystemCalls *> s_Calls{&kRealCalls};

const JzvCiSystemCalls &Sys() { return *s_Calls.load(); }

// ---- helpers --------------------------------------------------------------

bool GoodHandle(JZVCI_HANDLE handle)
{
    return handle && std::memcmp(handle->signature, kSignature, sizeof(kSignature)) == 0;
}

void SetStatus(JZVCI_STATUS *out, JZVCI_STATUS status)
{
    if (out)
        *out = status;
}

std::string NodeName(uint32_t index)
{
    char name[JZVCI_DEVICE_NAME_LIMIT];
    std::snprintf(name, sizeof(name), JZVCI_DEVICE_NAME_FORMAT, static_cast<int>(index));
    return zrsrv::SystemPath(name);
}

// A receive waits for the peer's answer: the library clock's scale shortens
// it only down to the floor a loaded peer needs (Clock::PeerWaitMs).
int ScaledPollMs(uint32_t waitMs)
{
    const int64_t ms = zrsrv::Clock::PeerWaitMs(waitMs);
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

void ProbeDevices()
{
    s_DeviceCount = 0;
    for (uint32_t index = 0; index < JZVCI_MAX_DEVICES; ++index) {
        struct stat info;
        if (Sys().Stat(NodeName(index).c_str(), &info) != 0)
            break;
        ++s_DeviceCount;
    }
    CHANNEL_LOG(DETAIL, "JzvCiInitialize: %u device nodes\n", s_DeviceCount);
    if (s_DeviceCount == 0) {
        CHANNEL_LOG(ERROR, "JzvCiInitialize: No zrzol devices found\n");
        return;
    }
    timeval now;
    gettimeofday(&now, nullptr);
    srand(static_cast<unsigned>(now.tv_usec));
}

} // namespace

JZVCI_STATUS JzvCiInitialize(void *context)
{
    DebugTrace trace("JzvCiInitialize");
    CHANNEL_LOG(DETAIL, "JzvCiInitialize: context %p\n", context);
    if (s_InitCount.fetch_add(1) + 1 == 1)
        ProbeDevices();
    const JZVCI_STATUS status = s_DeviceCount ? JzvCiSuccess : JzvCiErrNoDevices;
    return status;
}

void JzvCiTerminate()
{
    DebugTrace trace("JzvCiTerminate");
    const int32_t count = s_InitCount.fetch_add(-1) - 1;
    if (count == 0) {
        s_DeviceCount = 0;
        s_PollProbeDone = false;
        s_UsePoll = false;
    } else if (count < 0) {
        s_InitCount.fetch_add(1);
        CHANNEL_LOG(ERROR, "JzvCiTerminate: Negative init count!\n");
    }
}

JZVCI_STATUS JzvCiCreate(uint32_t, JZVCI_HANDLE *handle, uint64_t sendCount, uint64_t sendSize, uint64_t recvCount,
                         uint64_t recvSize, int32_t priority)
{
    DebugTrace trace("JzvCiCreate");
    if (!handle) {
        CHANNEL_LOG(ERROR, "JzvCiCreate: no handle pointer\n");
        return JzvCiErrBadParameter;
    }
    *handle = nullptr;
    if (s_DeviceCount == 0) {
        CHANNEL_LOG(ERROR, "JzvCiCreate: No zrzol devices found\n");
        return JzvCiErrNoDevices;
    }
    JzvCiParameters *p = nullptr;
    try {
        p = static_cast<JzvCiParameters *>(CallocMem(1, sizeof(JzvCiParameters)));
    } catch (const std::bad_alloc &) {
        CHANNEL_LOG(ERROR, "JzvCiCreate: Out of memory\n");
        return JzvCiErrOutOfMemory;
    }
    p->sendBufferCount = sendCount;
    p->sendBufferSize = sendSize;
    p->recvBufferCount = recvCount;
    p->recvBufferSize = recvSize;
    p->priority = priority;
    p->fd = -1;

    // A random start node spreads concurrent channels over the nodes.
    const int draw = Sys().Rand();
    const uint32_t start =
        static_cast<uint32_t>((draw > 0 ? draw : 0) / 2147483648.0 * s_DeviceCount) % s_DeviceCount;
    uint32_t opened = 0;
    for (uint32_t tried = 0; tried < s_DeviceCount; ++tried) {
        const uint32_t index = (start + tried) % s_DeviceCount;
        const std::string name = NodeName(index);
        const int fd = Sys().OpenNode(name.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        if (fd >= 0) {
            p->fd = fd;
            opened = index;
            break;
        }
        const int error = errno;
        if (error == EACCES) {
            CHANNEL_LOG(ERROR, "JzvCiCreate: Access denied to %s, errno %d\n", name.c_str(), error);
            FreeMem(p);
            return JzvCiErrAccessDenied;
        }
        if (error != EBUSY)
            CHANNEL_LOG(WARNING, "JzvCiCreate: Error %d while trying to open %s\n", error, name.c_str());
    }
    if (p->fd < 0) {
        CHANNEL_LOG(ERROR, "JzvCiCreate: No channel available\n");
        FreeMem(p);
        return JzvCiErrNoChannel;
    }

    if (!s_PollProbeDone) {
        // A node with nothing pending that answers poll() with 0 supports it.
        s_PollProbeDone = true;
        pollfd probe = {p->fd, POLLIN, 0};
        if (Sys().Poll(&probe, 1, 0) == 0)
            s_UsePoll = true;
    }
    zrsrv::Clock::SleepMs(1);
    p->channelNumber = static_cast<int32_t>(opened);
    std::memcpy(p->signature, kSignature, sizeof(kSignature));
    *handle = p;
    CHANNEL_LOG(DETAIL, "JzvCiCreate: node %u, descriptor %d, handle %p\n", opened, p->fd, static_cast<void *>(p));
    return JzvCiSuccess;
}

JZVCI_STATUS JzvCiOpen(uint32_t, JZVCI_HANDLE *handle)
{
    DebugTrace trace("JzvCiOpen");
    if (handle)
        *handle = nullptr;
    CHANNEL_LOG(ERROR, "JzvCiOpen: Not implemented\n");
    return JzvCiErrNotImplemented;
}

JZVCI_STATUS JzvCiClose(JZVCI_HANDLE handle)
{
    DebugTrace trace("JzvCiClose");
    if (!GoodHandle(handle)) {
        CHANNEL_LOG(ERROR, "JzvCiClose: Invalid handle\n");
        return JzvCiErrBadParameter;
    }
    // Descriptors 0 to 2 are the process's standard streams, never a node.
    if (handle->fd > 2) {
        Sys().Close(handle->fd);
        zrsrv::Clock::SleepMs(1);
    }
    FreeMem(handle);
    return JzvCiSuccess;
}

uint32_t JzvCiSend(JZVCI_HANDLE handle, const void *packet, uint32_t length, JZVCI_STATUS *status)
{
    DebugTrace trace("JzvCiSend");
    if (!GoodHandle(handle) || !packet || length < JZVCI_MIN_PACKET || length > JZVCI_MAX_PACKET) {
        CHANNEL_LOG(ERROR, "JzvCiSend: bad parameter (length %u)\n", length);
        SetStatus(status, JzvCiErrBadParameter);
        return 0;
    }
    const ssize_t written = Sys().Write(handle->fd, packet, length);
    if (written < 0) {
        const int error = errno;
        CHANNEL_LOG(ERROR, "JzvCiSend: write failed, errno %d\n", error);
        SetStatus(status, error == EBUSY ? JzvCiErrBusy : JzvCiErrIo);
        return 0;
    }
    SetStatus(status, JzvCiSuccess);
    return static_cast<uint32_t>(written);
}

uint32_t JzvCiRecv(JZVCI_HANDLE handle, void *buffer, uint32_t length, JZVCI_STATUS *status,
                   const JzvCiTimeout *timeout)
{
    DebugTrace trace("JzvCiRecv");
    if (!GoodHandle(handle) || !buffer) {
        CHANNEL_LOG(ERROR, "JzvCiRecv: Invalid handle\n");
        SetStatus(status, JzvCiErrBadParameter);
        return 0;
    }
    const uint32_t waitMs = timeout ? timeout->milliseconds : 0;
    uint32_t attempts = 1;
    if (s_UsePoll) {
        pollfd wait = {handle->fd, POLLIN, 0};
        // A signal (the service's stop) ends poll() early with EINTR. The
        // read after it would block on the node with no bound at all when
        // the reply was lost, so the wait goes on for the time that is left.
        const int waitRealMs = ScaledPollMs(waitMs);
        const int64_t deadline = zrsrv::Clock::RealNowMs() + waitRealMs;
        int ready = Sys().Poll(&wait, 1, waitRealMs);
        while (ready < 0 && errno == EINTR)
            ready = Sys().Poll(&wait, 1, zrsrv::Clock::RealMsLeft(deadline));
        if (ready == 0) {
            SetStatus(status, JzvCiErrTimeout);
            return 0;
        }
        // Data ready, or poll failed: one read tells which.
    } else if (waitMs != 0) {
        attempts = waitMs / 2000 + 1;
    }
    while (attempts > 0) {
        const ssize_t got = Sys().Read(handle->fd, buffer, length);
        if (got >= 0) {
            SetStatus(status, JzvCiSuccess);
            CHANNEL_LOG(DETAIL, "JzvCiRecv: %zd bytes\n", got);
            return static_cast<uint32_t>(got);
        }
        const int error = errno;
        if (error != EAGAIN) {
            CHANNEL_LOG(ERROR, "JzvCiRecv: read failed, errno %d\n", error);
            SetStatus(status, JzvCiErrIo);
            return 0;
        }
        --attempts;
    }
    SetStatus(status, JzvCiErrTimeout);
    return 0;
}

int32_t JzvCiGetChannelNumber(JZVCI_HANDLE handle, JZVCI_STATUS *status)
{
    DebugTrace trace("JzvCiGetChannelNumber");
    if (!GoodHandle(handle)) {
        SetStatus(status, JzvCiErrBadParameter);
        return -1;
    }
    SetStatus(status, JzvCiSuccess);
    return handle->channelNumber;
}

uint32_t JzvCiDeviceCount() { return s_DeviceCount; }
bool JzvCiUsesPoll() { return s_UsePoll; }

const JzvCiSystemCalls &JzvCiRealSystemCalls() { return kRealCalls; }

void JzvCiSetSystemCalls(const JzvCiSystemCalls *calls) { s_Calls.store(calls ? calls : &kRealCalls); }
