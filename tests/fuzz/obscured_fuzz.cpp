// Obscured texts (credential files, the stored credential set): any text
// unobscures to a text or to nothing; any text obscures and comes back.
#include "credentials/obscure.h"
#include "fuzzsupport.h"
#include "runtime/memory.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Both readers take NUL-terminated texts.
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    char *plain = UnobscureString(text.c_str());
    if (plain) {
        // What unobscures is a text of its own that obscures and comes back.
        char *again = ObscureString(plain);
        char *back = again ? UnobscureString(again) : nullptr;
        fuzzsupport::Check(!*plain || (back && std::strcmp(back, plain) == 0), "unobscured text does not round trip");
        FreeMem(back);
        FreeMem(again);
    }
    FreeMem(plain);

    char *obscured = ObscureString(text.c_str());
    fuzzsupport::Check(text.empty() == (obscured == nullptr), "only the empty text obscures to nothing");
    if (obscured) {
        char *back = UnobscureString(obscured);
        fuzzsupport::Check(back && text == back, "text does not round trip", obscured);
        FreeMem(back);
    }
    FreeMem(obscured);
    return 0;
}
