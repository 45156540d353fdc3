#pragma once
// Device layer of the host channel: finds the controller's host-channel
// device nodes, opens one exclusively per channel, writes request packets to
// it and reads replies. It knows nothing of packet contents beyond their
// length; the channel interface (kivo.h) is its only user.
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

typedef uint32_t JZVCI_STATUS;

enum : JZVCI_STATUS {
    JzvCiSuccess = 0,
    JzvCiErrNoDevices = 1,
    JzvCiErrOutOfMemory = 3,
    JzvCiErrNoChannel = 12,
    JzvCiErrBusy = 20,
    JzvCiErrTimeout = 21,
    JzvCiErrAccessDenied = 24,
    JzvCiErrNotImplemented = 31,
    JzvCiErrIo = 38,
    JzvCiErrBadParameter = 39,
};

// Device nodes: this name with the index 0, 1, ... (at most 24 nodes).
#define JZVCI_DEVICE_NAME_FORMAT "/vmfs/devices/char/vmkdriver/zrzol-d0ccb%d"
enum : uint32_t {
    JZVCI_MAX_DEVICES = 24,
    JZVCI_DEVICE_NAME_LIMIT = 63, // bytes, with the terminating zero
    JZVCI_MIN_PACKET = 8,
    JZVCI_MAX_PACKET = 4096,
};

struct JzvCiParameters;
typedef JzvCiParameters *JZVCI_HANDLE;

// Wait of a receive; the second word is set to zero by the caller.
struct JzvCiTimeout
{
    uint32_t milliseconds;
    uint32_t reserved;
};

JZVCI_STATUS JzvCiInitialize(void *context);
void JzvCiTerminate();
JZVCI_STATUS JzvCiCreate(uint32_t reserved, JZVCI_HANDLE *handle, uint64_t sendCount, uint64_t sendSize,
                         uint64_t recvCount, uint64_t recvSize, int32_t priority);
JZVCI_STATUS JzvCiOpen(uint32_t reserved, JZVCI_HANDLE *handle);
JZVCI_STATUS JzvCiClose(JZVCI_HANDLE handle);
// Both return the number of bytes moved and put the status in *status.
uint32_t JzvCiSend(JZVCI_HANDLE handle, const void *packet, uint32_t length, JZVCI_STATUS *status);
uint32_t JzvCiRecv(JZVCI_HANDLE handle, void *buffer, uint32_t length, JZVCI_STATUS *status,
                   const JzvCiTimeout *timeout);
int32_t JzvCiGetChannelNumber(JZVCI_HANDLE handle, JZVCI_STATUS *status);

// What the first initialisation found: consecutive nodes, and whether
// receives wait with poll().
uint32_t JzvCiDeviceCount();
bool JzvCiUsesPoll();

// The system calls of the layer, replaceable so that a test can make a node
// answer with an exact errno. OpenNode opens a device node; on a node that
// is a Unix socket (the simulated controller) the real one connects instead
// and reads the open handshake, so busy and access denied still come from
// the open, as they do from the driver.
struct JzvCiSystemCalls
{
    int (*Stat)(const char *path, struct stat *info);
    int (*OpenNode)(const char *path, int flags);
    int (*Close)(int fd);
    ssize_t (*Read)(int fd, void *buffer, size_t length);
    ssize_t (*Write)(int fd, const void *buffer, size_t length);
    int (*Poll)(struct pollfd *fds, nfds_t count, int timeoutMs);
    int (*Rand)();
};

const JzvCiSystemCalls &JzvCiRealSystemCalls();
// Null restores the real calls. Not to be changed while channels are open.
void JzvCiSetSystemCalls(const JzvCiSystemCalls *calls);
