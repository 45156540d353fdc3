// Health-log replies: the input is the controller's answer, once as the
// HTTPS response that becomes a reply and once as the reply itself handed
// to every call. Nothing a reply says makes a call copy more than it asked
// for or than the reply holds, and the results stay in their ranges.
#include "fuzzsupport.h"
#include "healthlog/quillet.h"
#include "http/httpresponse.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0;

// The input (after its first byte) as the reply of every exchange.
bool AnswerFromInput(const QuilletRequest *, QuilletReply *reply, const char *)
{
    const size_t length = std::min<size_t>(g_size, QUILLET_REPLY_SIZE);
    if (length)
        std::memcpy(reply->bytes, g_data, length);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ForgetQuilletState();
    if (size < 1)
        return 0;

    // The first byte picks the status and how much of the rest is the
    // Content-Type value.
    const size_t typeLength = std::min<size_t>(size - 1, data[0] & 0x3F);
    zrsrv::HttpResponse response;
    response.status = (data[0] & 0x80) ? 200 : (data[0] & 0x40) ? 403 : 500;
    std::string type(reinterpret_cast<const char *>(data + 1), typeLength);
    response.headers.add(zrsrv::String("Content-Type"), zrsrv::String(type));
    response.body.Assign(data + 1 + typeLength, size - 1 - typeLength);
    QuilletReply reply;
    std::memset(reply.bytes, 0xA5, sizeof reply.bytes);
    const ZRSRV_RC rc = QuilletReplyFromResponse(response, &reply);
    fuzzsupport::Check(rc == 0 || rc == -61 || rc == -1, "answer code out of range");
    if (rc != 0 || response.body.GetLength() == 0 ||
        GetResponseContentType(response).CompareNoCase("application/octet-stream") != 0) {
        for (uint8_t b : reply.bytes)
            fuzzsupport::Check(b == 0xA5, "reply written for an answer that is not taken");
    }

    g_data = data + 1;
    g_size = size - 1;
    SetQuilletExchangeForTests(AnswerFromInput);

    std::vector<uint8_t> buffer(64 + 16, 0x5A);
    const int64_t read = ReadQuilletFile(1, buffer.data(), 64);
    fuzzsupport::Check(read <= 64, "read more than asked for");
    for (size_t i = 64; i < buffer.size(); ++i)
        fuzzsupport::Check(buffer[i] == 0x5A, "read past the buffer");
    std::vector<uint8_t> large(QUILLET_MAX_FILE_TRANSFER + 16, 0x5A);
    fuzzsupport::Check(ReadQuilletFile(1, large.data(), 4096) <= QUILLET_MAX_FILE_TRANSFER,
                       "read more than the reply holds");
    for (size_t i = QUILLET_MAX_FILE_TRANSFER; i < large.size(); ++i)
        fuzzsupport::Check(large[i] == 0x5A, "read past the reply's data field");

    // The reply as the calls see it: the input, zeros after it.
    uint8_t padded[QUILLET_REPLY_SIZE] = {0};
    std::memcpy(padded, g_data, std::min<size_t>(g_size, sizeof padded));
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(padded[at] | padded[at + 1] << 8 | padded[at + 2] << 16 |
                                     static_cast<uint32_t>(padded[at + 3]) << 24);
    };
    QuilletDirEntry entry;
    const int32_t listed = ReadQuilletDir(1, &entry);
    fuzzsupport::Check(listed == (u32(84) == 0 ? QUILLET_END_OF_DIRECTORY : static_cast<int32_t>(u32(8))),
                       "directory result");
    fuzzsupport::Check(std::memcmp(&entry, padded + 88, sizeof entry) == 0, "directory entry");
    (void)OpenQuilletDir("logs");
    (void)OpenQuilletFile("f", "r");
    fuzzsupport::Check(GetQuilletFileSize("f") >= -1, "file size below -1");
    (void)SeekQuilletFile(1, 10, 0);
    (void)WriteQuilletFile(1, buffer.data(), 8);
    uint32_t handle = 0;
    (void)RegisterQuilletFeeder("PEVRA", 1, 0, 976, &handle);
    (void)AllocateQuilletClass("PEVRA");
    SetQuilletExchangeForTests(nullptr);
    return 0;
}
