#pragma once
// The controller's BLOB store: named byte objects (namespace and key) with
// ETags, reached over the host channel, and the Redfish exchange that
// travels through it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../commands/command.h"
#include "runtime/bytebuffer.h"
#include "runtime/zrsrvstring.h"

namespace YOLF {

const size_t BLOB_NAMESPACE_SIZE = 16;
const size_t BLOB_KEY_SIZE = 32;
const size_t BLOB_ID_SIZE = BLOB_NAMESPACE_SIZE + BLOB_KEY_SIZE;
const size_t BLOB_ETAG_SIZE = 64;
const uint32_t BLOB_CHUNK_SIZE = 3820;
const uint64_t BLOB_MAX_WHOLE_READ = 0x2000000;
// Whole writes address their chunks with 32-bit offsets.
const uint64_t BLOB_MAX_WHOLE_WRITE = 0x100000000ull;
const size_t BLOB_INLINE_RESPONSE_MAX = 4076;

#pragma pack(push, 1)
struct BlobId
{
    char nameSpace[BLOB_NAMESPACE_SIZE];
    char key[BLOB_KEY_SIZE];
};

struct BlobInfo
{
    uint32_t format;
    char contentType[64];
    char contentEncoding[32];
    char etag[BLOB_ETAG_SIZE];
    char creator[64];
    char lastText[140];
};
#pragma pack(pop)

static_assert(sizeof(BlobId) == 48, "BLOB identifier is 48 bytes on the wire");
static_assert(sizeof(BlobInfo) == 368, "BLOB info block is 368 bytes on the wire");

namespace CMD {

class BLOB : public COMMAND
{
public:
    enum : size_t {
        REQUEST_SIZE = 4016,
        RESPONSE_SIZE = 4096,
        SUBCOMMAND_OFFSET = 8,
        ID_OFFSET = 12,
        AFTER_ID_OFFSET = 60,
        // Create
        CREATE_IF_NONE_MATCH_OFFSET = 428,
        // Write
        WRITE_OFFSET_OFFSET = 124,
        WRITE_LENGTH_OFFSET = 128,
        WRITE_NEW_ETAG_OFFSET = 132,
        WRITE_DATA_OFFSET = 196,
        // Read
        READ_OFFSET_OFFSET = 60,
        READ_COUNT_OFFSET = 64,
        READ_IF_MATCH_OFFSET = 68,
        // Replies of GetInfo and Read
        REPLY_LENGTH_OFFSET = 12,
        REPLY_DATA_OFFSET = 16,
        // Redfish request and reply
        REDFISH_LOCATION_OFFSET = 12,
        REDFISH_RESPONSE_ID_OFFSET = 16,
        REDFISH_INLINE_LENGTH_OFFSET = 64,
        REDFISH_INLINE_OFFSET = 68,
        REDFISH_REPLY_LOCATION_OFFSET = 12,
        REDFISH_REPLY_LENGTH_OFFSET = 16,
        REDFISH_REPLY_DATA_OFFSET = 20,
    };
    enum : uint8_t {
        SUB_CREATE = 1,
        SUB_WRITE = 2,
        SUB_GET_INFO = 3,
        SUB_READ = 4,
        SUB_DELETE = 5,
        SUB_FINALIZE = 6,
        SUB_REDFISH = 7,
    };

    explicit BLOB(KIVO::Channel *channel);

    bool Create(const char *nameSpace, const char *key, const BlobInfo *info, const char *ifNoneMatch);
    bool Delete(const char *nameSpace, const char *key, const char *ifMatch);
    bool GetInfo(const char *nameSpace, const char *key, BlobInfo *info, uint64_t *length);
    bool Read(const char *nameSpace, const char *key, uint32_t offset, void *destination, uint32_t wanted,
              uint64_t *count, const char *ifMatch);
    bool Write(const char *nameSpace, const char *key, uint32_t offset, const void *data, uint32_t length,
               const char *ifMatch, const char *newETag);
    bool Finalize(const char *nameSpace, const char *key, const char *ifMatch);
    // The whole BLOB, read in chunks straight into the buffer.
    bool Read(const char *nameSpace, const char *key, zrsrv::ByteBuffer &output, BlobInfo *info,
              const char *ifMatch);
    // The whole data, written in chunks.
    bool Write(const char *nameSpace, const char *key, const void *data, uint64_t length, const char *ifMatch,
               const char *newETag);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];

private:
    bool Begin(uint8_t subCommand, const char *nameSpace, const char *key);
    bool Refuse();
};

// The older command, used to list a namespace.
class LegacyBLOB : public COMMAND
{
public:
    enum : size_t {
        REQUEST_SIZE = 80,
        RESPONSE_SIZE = 4096,
        SUBCOMMAND_OFFSET = 8,
        LIST_MAGIC_OFFSET = 10,
        NAMESPACE_OFFSET = 16,
        NAMESPACE_SIZE = 12,
        SEPARATOR_OFFSET = 28,
        INDEX_OFFSET = 32,
        COUNT_OFFSET = 40,
        NAMES_OFFSET = 44,
    };
    enum : uint8_t { SUB_LIST = 7 };
    enum : uint16_t { LIST_MAGIC = 25 };
    enum : uint32_t { STATUS_MORE_NAMES = 1, STATUS_BUSY = 101 };

    explicit LegacyBLOB(KIVO::Channel *channel);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];
};

} // namespace CMD

// Writes 31 random capital letters and a NUL.
void GetRandomName(char name[32]);

} // namespace YOLF

namespace Zol {
namespace BLOB {

YOLF::ReturnCode Create(KIVO::Channel *channel, const char *nameSpace, const char *key, const YOLF::BlobInfo *info,
                        const char *ifNoneMatch);
YOLF::ReturnCode Delete(KIVO::Channel *channel, const char *nameSpace, const char *key, const char *ifMatch);
YOLF::ReturnCode GetInfo(KIVO::Channel *channel, const char *nameSpace, const char *key, YOLF::BlobInfo *info,
                         uint64_t *length);
YOLF::ReturnCode Write(KIVO::Channel *channel, const char *nameSpace, const char *key, const void *data,
                       uint64_t length, const char *ifMatch, const char *newETag);
YOLF::ReturnCode Finalize(KIVO::Channel *channel, const char *nameSpace, const char *key, const char *ifMatch);
YOLF::ReturnCode Read(KIVO::Channel *channel, const char *nameSpace, const char *key, zrsrv::ByteBuffer &output,
                      YOLF::BlobInfo *info, const char *ifMatch);
YOLF::ReturnCode List(KIVO::Channel *channel, const char *nameSpace, std::vector<zrsrv::String> &names);
// One HTTP request to the controller's Redfish service and its reply. With
// requestSent, tells whether the request reached the controller whole, so
// that a failure after it may have been carried out. A request that changes
// state again when run twice (any but GET, HEAD and PUT) is not sent again
// after a reply lost on the channel.
YOLF::ReturnCode Redfish(KIVO::Channel *channel, const void *request, uint64_t length, zrsrv::ByteBuffer &output,
                         bool *requestSent = nullptr);

const char REDFISH_NAMESPACE[] = "volatile";
const int32_t REDFISH_TIMEOUT_MS = 60000;
const int64_t LIST_BUSY_PAUSE_US = 2500000;

} // namespace BLOB
} // namespace Zol
