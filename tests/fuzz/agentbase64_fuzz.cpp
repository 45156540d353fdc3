// The platform utilities' base64 and obscured text on arbitrary input:
// whatever decodes must encode and decode back to the same bytes, the two
// decoders must agree, and a text that unobscures must obscure and
// unobscure back to itself.
#include "platform/global.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));

    const std::optional<QByteArray> bytes = CGlobal::base64DecodeAlloc(text);
    std::vector<unsigned char> buffer(size);
    size_t written = 0;
    const int status = CGlobal::base64DecodeInto(buffer.data(), buffer.size(), written, text.constData(), size);
    if (bytes.has_value() != (status == 0))
        std::abort();
    if (bytes) {
        if (written != static_cast<size_t>(bytes->size())
            || QByteArray(reinterpret_cast<const char *>(buffer.data()), static_cast<int>(written)) != *bytes)
            std::abort();
        if (!bytes->isEmpty()) {
            const std::optional<QByteArray> again = CGlobal::base64EncodeAlloc(*bytes);
            if (!again || CGlobal::base64DecodeAlloc(*again) != bytes)
                std::abort();
        }
    }

    const std::optional<QByteArray> plain = CGlobal::unobscureString(text);
    if (plain && !plain->isEmpty()) {
        const std::optional<QByteArray> obscured = CGlobal::obscureString(*plain);
        if (!obscured || CGlobal::unobscureString(*obscured) != plain)
            std::abort();
    }
    return 0;
}
