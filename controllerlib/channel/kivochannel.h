#pragma once
// The channel record behind an HCHANNEL, for the channel interface and the
// security layer that works on it during a channel's preparation.
#include "channel/jzvci.h"
#include "channel/kivo.h"

#include <pthread.h>

struct KivoSecContext;

enum : uint64_t {
    KIVO_CHANNEL_SIGNATURE = 0x6E616843ull, // "Chan" and four zero bytes
    KIVO_CHANNEL_FREED = 0xDEADBEEFull,
};
enum : uint32_t { KIVO_SECURITY_BUFFER_SIZE = 4096 };

struct CHANNEL
{
    uint64_t Signature;
    uint32_t type;
    uint64_t sendBufferCount;
    uint64_t sendBufferSize;
    uint64_t recvBufferCount;
    uint64_t recvBufferSize;
    int32_t priority;
    int32_t recvTimeout;           // milliseconds
    JZVCI_HANDLE hChannel;         // null while no device node is open
    void *abortEvent;              // stored only
    pthread_mutex_t mutex;         // recursive; held across a whole exchange
    pthread_mutexattr_t mutexAttr;
    KIVO_INIT_CALLBACK initCallback;
    void *initContext;
    int32_t bUsingSecurity;
    // Present only on a channel created with security, in the same block
    // behind the record: the context and three 4096-byte packet buffers.
    KivoSecContext *secContext;
    uint8_t *recvBuffer;
    uint8_t *sendBuffer;
    uint8_t *spareBuffer;
    int32_t bNeedsNegotiation;
    int32_t bNeedsReset;
    int32_t bAutoReset;
    int32_t bInitInProgress;
    int32_t ChannelNumber;         // node index of the open device, -1 none
    CHANNEL *previous;
    CHANNEL *next;
};

// The channel status for a device status (statuses above 41 count as 41),
// without the side effects the channel applies to its record.
int32_t KivoDeviceStatusToChannelStatus(uint32_t deviceStatus);
