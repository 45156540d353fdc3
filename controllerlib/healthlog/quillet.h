#pragma once
// The client of the controller's health log. A feeder allocates a record
// class, registers under it, describes its codes and the fields of its
// records and then sends data records; a second group of calls reads and
// writes the files and directories of the health log's storage.
//
// Every call is one exchange, a 1008-byte request for a 592-byte reply,
// over one of two transports chosen anew by each call: the host channel
// (service 17) while no session token is set, HTTPS POST to "/okvwrite" on
// the controller's virtual NIC once SetQuilletAuthToken gave one. The HTTPS
// requests share one connection, kept alive and opened again when the
// controller has closed it; a new token, or clearing it, ends it.
//
//   SetQuilletAuthToken(token);            // only for HTTPS
//   if (InitQuilletLibrary()) {            // host channel: KivoInitialize first
//       int32_t classId = AllocateQuilletClass("PEVRA");
//       uint32_t feeder = 0;
//       RegisterQuilletFeeder("PEVRA", classId, 0x2000000, 976, &feeder);
//       ...
//       TerminateQuilletLibrary();
//   }
//
// The functions report only through their results and log nothing.
#include "http/httpresponse.h"
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <cstddef>
#include <cstdint>

// The 64 printable characters the HTTPS request key is derived from; a
// deployment setting with a built-in default. A value of another length or
// with other characters is not used.
#define ZRV_QUILLET_KEY_MESSAGE_VARIABLE "PEVRA_ZOL_HEALTHLOG_KEY"

enum : uint32_t {
    QUILLET_REQUEST_SIZE = 1008,
    QUILLET_REPLY_SIZE = 592,
    QUILLET_SERVICE = 17,

    // Request layout (the first 8 bytes are the host channel's packet header).
    QUILLET_GROUP_OFFSET = 8,
    QUILLET_FUNCTION_OFFSET = 12,
    QUILLET_PAYLOAD_OFFSET = 16,
    // Reply layout.
    QUILLET_RESULT_OFFSET = 8,
    QUILLET_FEEDER_HANDLE_OFFSET = 12,

    QUILLET_GROUP_FILE = 1,
    QUILLET_GROUP_FEEDER = 2,

    // Feeder functions.
    QUILLET_FN_REGISTER_FEEDER = 1,
    QUILLET_FN_UNREGISTER_FEEDER = 2,
    QUILLET_FN_SET_FEEDER_CODE = 3,
    QUILLET_FN_DESCRIBE = 4,
    QUILLET_FN_SET_FILTER = 5,
    QUILLET_FN_LOG = 6,
    QUILLET_FN_LOG_ARRAY = 7,
    QUILLET_FN_LOG_INSTANCE_FIELD = 8,
    QUILLET_FN_LOG_INSTANCE = 9,
    QUILLET_FN_LOG_STATIC = 11,
    QUILLET_FN_ALLOCATE_CLASS = 13,

    QUILLET_DESCRIBE_CLASS = 1,
    QUILLET_DESCRIBE_CODE = 2,
    QUILLET_DESCRIBE_FIELD = 3,

    QUILLET_DESCRIPTOR_SIZE = 96,
    QUILLET_MAX_DESCRIPTORS = 10,
    QUILLET_MAX_FILTER_VALUES = 245,
    QUILLET_MAX_LOG_DATA = 976,
    QUILLET_ARRAY_FEEDER_FLAG = 0x08000000,
    QUILLET_NAME_FIELD = 32,
};

// The result of a request the controller refused (HTTPS status 403).
const int32_t QUILLET_REFUSED = -61;

struct QuilletRequest
{
    uint8_t bytes[QUILLET_REQUEST_SIZE];
};

// Handed in zero-filled by the caller.
struct QuilletReply
{
    uint8_t bytes[QUILLET_REPLY_SIZE];
};

// ---- transport and lifetime -------------------------------------------------

// Stores the token (true when it is not empty); from then on requests go
// over HTTPS.
bool SetQuilletAuthToken(const char *token);
// Empties the token and the virtual-NIC target kept for HTTPS; true.
bool ClearQuilletAuthToken();
// HTTPS mode: computes the request key from the platform's UUID (false when
// that cannot be read). Host-channel mode: counts the initialisation, the
// first one creating the channel; false when there is no channel. A false
// answer holds nothing: the caller does not terminate for it.
bool InitQuilletLibrary();
// HTTPS mode: ClearQuilletAuthToken. Host-channel mode: counts one down and
// closes the channel with the last.
void TerminateQuilletLibrary();
// Zero-fills the request and writes its header with the next sequence.
void InitializeQuilletRequest(QuilletRequest *request);
// One exchange; true when it succeeded. Over HTTPS a failure's code is also
// left in the reply's result.
bool ExecuteQuilletRequest(const QuilletRequest *request, QuilletReply *reply, const char *functionName);
// The HTTPS exchange: 0, -61 for status 403, -1 for any other status other
// than 200, or the HTTP client's code.
ZRSRV_RC SendDataToZOL(const QuilletRequest *request, QuilletReply *reply, const char *functionName);
// The value of the response's "Content-Type", cut at ';', trailing blanks
// removed; empty when there is none.
zrsrv::String GetResponseContentType(const zrsrv::HttpResponse &response);
// The web service's answer as the reply: status 200 copies at most 592
// bytes of an application/octet-stream body (anything else leaves the
// reply as it is) and gives 0; 403 gives -61, any other status -1.
ZRSRV_RC QuilletReplyFromResponse(const zrsrv::HttpResponse &response, QuilletReply *reply);

// ---- feeder API ---------------------------------------------------------------
// Each answers the reply's result (or the value its comment names) after a
// successful exchange, -1 for an invalid parameter (nothing is sent), and
// after a failed exchange -61 when the reply's result holds -61, else -1.

// The class id.
int32_t AllocateQuilletClass(const char *className);
// The feeder handle goes to *feederHandle after a successful exchange.
int32_t RegisterQuilletFeeder(const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                              uint32_t *feederHandle);
int32_t RegisterQuilletArrayFeeder(const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                                   uint32_t count, uint32_t *feederHandle);
int32_t UnregisterQuilletFeeder(uint32_t feederHandle);
int32_t SetQuilletFeederCode(uint32_t feederHandle, uint32_t code, uint32_t classId);
// listSize in bytes: a multiple of 96, at most 10 descriptors.
int32_t DescribeQuilletClass(uint32_t feederHandle, uint32_t listSize, const void *descriptors);
int32_t DescribeQuilletCode(uint32_t feederHandle, uint32_t listSize, const void *descriptors);
int32_t DescribeQuilletField(uint32_t feederHandle, uint32_t listSize, const void *descriptors);
int32_t SetQuilletFilter(uint32_t feederHandle, uint32_t filterType, int32_t count, const uint32_t *values);
// The text with its terminating NUL, at most 976 bytes in all.
int32_t LogQuilletText(uint32_t feederHandle, const char *text);
int32_t LogQuilletData(uint32_t feederHandle, const void *data, uint32_t size);
int32_t LogQuilletDataArray(uint32_t feederHandle, const void *data, uint32_t size);
int32_t LogQuilletDataStatic(uint32_t feederHandle, const void *data, uint32_t size);
int32_t LogQuilletDataInstance(uint32_t feederHandle, int32_t instance, const void *data, uint32_t size);
int32_t LogQuilletDataInstanceField(uint32_t feederHandle, int32_t instance, int32_t field, const void *data,
                                    uint32_t size);

// ---- file and directory API ---------------------------------------------------

enum : uint32_t {
    QUILLET_FILE_OPEN = 1,
    QUILLET_FILE_CLOSE = 2,
    QUILLET_FILE_READ = 3,
    QUILLET_FILE_WRITE = 4,
    QUILLET_FILE_SEEK = 5,
    QUILLET_FILE_DELETE = 6,
    QUILLET_DIR_OPEN = 7,
    QUILLET_DIR_READ = 8,
    QUILLET_DIR_CLOSE = 9,
    QUILLET_DIR_CHANGE = 10,
    QUILLET_FILE_SIZE = 11,
    QUILLET_DIR_REWIND = 12,

    QUILLET_FILE_NAME_FIELD = 32,
    QUILLET_FILE_MODE_FIELD = 8,
    QUILLET_DIR_NAME_FIELD = 64,
    QUILLET_MAX_FILE_TRANSFER = 512,

    // Request fields.
    QUILLET_FILE_HANDLE_OFFSET = 20,
    QUILLET_FILE_NAME_OFFSET = 24,
    QUILLET_FILE_MODE_OFFSET = 60,
    QUILLET_FILE_COUNT_OFFSET = 68,
    QUILLET_FILE_SEEK_OFFSET = 72,
    QUILLET_FILE_ORIGIN_OFFSET = 76,
    QUILLET_FILE_DATA_OFFSET = 80,
    QUILLET_DIR_NAME_OFFSET = 16,
    QUILLET_DIR_HANDLE_OFFSET = 80,
    // Reply fields.
    QUILLET_REPLY_COUNT_OFFSET = 16,
    QUILLET_REPLY_FILE_HANDLE_OFFSET = 20,
    QUILLET_REPLY_FILE_SIZE_OFFSET = 68,
    QUILLET_REPLY_DATA_OFFSET = 80,
    QUILLET_REPLY_DIR_HANDLE_OFFSET = 80,
    QUILLET_REPLY_MORE_ENTRIES_OFFSET = 84,
    QUILLET_REPLY_DIR_ENTRY_OFFSET = 88,
};

// The result of ReadQuilletDir past the last entry.
const int32_t QUILLET_END_OF_DIRECTORY = -3;

struct QuilletDirEntry
{
    uint8_t attributes[7];
    uint8_t nameLength;
    char name[64];
};
static_assert(sizeof(QuilletDirEntry) == 72, "a directory entry is 72 bytes");

// The file handle when the reply's result is 0, else -1.
int32_t OpenQuilletFile(const char *name, const char *mode);
int32_t CloseQuilletFile(uint32_t fileHandle);
// At most 512 bytes a call. The bytes the reply carries, never more than
// asked for nor than its data field holds, are copied into the buffer; the
// result is that count.
int64_t ReadQuilletFile(uint32_t fileHandle, void *buffer, uint32_t length);
// Sends at most the first 512 bytes; the reply's byte count.
int64_t WriteQuilletFile(uint32_t fileHandle, const void *buffer, uint32_t length);
// Origin 0, 1 or 2; the new position.
int64_t SeekQuilletFile(uint32_t fileHandle, int64_t offset, uint32_t origin);
int32_t DeleteQuilletFile(const char *name);
// The size when the reply's result is 0, else -1.
int64_t GetQuilletFileSize(const char *name);
// The reply's directory handle.
int32_t OpenQuilletDir(const char *name);
// The reply's result, -3 when no entry followed; the entry is copied in
// both cases.
int32_t ReadQuilletDir(uint32_t dirHandle, QuilletDirEntry *entry);
int32_t CloseQuilletDir(uint32_t dirHandle);
int32_t RewindQuilletDir(uint32_t dirHandle);
int32_t ChangeQuilletDir(const char *name);

// ---- pieces the exchanges are built from ---------------------------------------

// The platform UUID in the 8-4-4-4-12 form from the output of "esxcli
// hardware platform get": the first line holding "UUID:", every word after
// its first that starts with "0x" read as one byte. False when no line
// holds it, no byte was read or such a word is no hexadecimal number.
bool ParseSystemUUID(const char *output, size_t length, zrsrv::String &uuid);
// Base64 of the HMAC-SHA-384 of the key message and its NUL, keyed by the
// upper-cased UUID text in a zero-filled 48-byte block.
bool ComputeQuilletKeyToken(const char *uuidText, zrsrv::String &token);
// The key message in force (the setting, or the built-in one).
zrsrv::String QuilletKeyMessage();

// HTTPS connections the requests have opened in this process (each one
// TLS handshake): they share one, kept alive between requests; a request
// made while another thread's holds it opens one of its own.
uint64_t QuilletConnectionsOpened();
// The kept connection is open and the controller has not closed it: the
// next request goes out on it.
bool QuilletConnectionKept();

// Tests only, never the program: answers every exchange in place of both
// transports (null gives them back).
typedef bool (*QuilletExchange)(const QuilletRequest *request, QuilletReply *reply, const char *functionName);
void SetQuilletExchangeForTests(QuilletExchange exchange);

// Tests only, never the program: forgets the token, the key, the target,
// the counts, the sequence and the exchange of the tests, as a fresh
// process has them. Call with no
// health-log channel open.
void ForgetQuilletState();
