// Base64 (credential files, switches, obscured texts, controller
// documents): any text decodes or is refused without a write past the size
// it reports; any bytes encode and decode back to themselves.
#include "credentials/base64.h"
#include "fuzzsupport.h"
#include "runtime/memory.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    // The input as base64 text: the size asked for first, then a buffer of
    // exactly that size, so a write past it is a heap overflow.
    size_t needed = 0;
    const int asked = Base64DecodeBuffer(nullptr, 0, &needed, text, size);
    size_t decodedSize = 0;
    void *decoded = Base64Decode(text, size, &decodedSize);
    if (asked == -1 && decoded) {
        std::vector<uint8_t> exact(needed);
        size_t written = 0;
        fuzzsupport::Check(Base64DecodeBuffer(exact.data(), exact.size(), &written, text, size) == 0,
                           "decoding into the size asked for fails");
        fuzzsupport::Check(written == decodedSize && std::memcmp(exact.data(), decoded, written) == 0,
                           "the two decoders differ");
        // Decoded bytes encode to text that decodes to them again.
        char *encoded = Base64Encode(decoded, decodedSize, nullptr);
        size_t againSize = 0;
        void *again = Base64Decode(encoded, std::strlen(encoded), &againSize);
        fuzzsupport::Check(again && againSize == decodedSize && std::memcmp(again, decoded, decodedSize) == 0,
                           "decoded bytes do not survive encoding", encoded);
        FreeMem(again);
        FreeMem(encoded);
    }
    FreeMem(decoded);

    // The input as bytes: encoded with a prefix, decoded after it.
    if (size == 0)
        return 0;
    char *encoded = Base64Encode(data, size, "b64:");
    fuzzsupport::Check(encoded && std::strncmp(encoded, "b64:", 4) == 0, "prefix missing");
    size_t backSize = 0;
    void *back = Base64Decode(encoded + 4, std::strlen(encoded + 4), &backSize);
    fuzzsupport::Check(back && backSize == size && std::memcmp(back, data, size) == 0, "bytes do not round trip",
                       encoded);
    FreeMem(back);
    FreeMem(encoded);
    return 0;
}
