// One SET value as an operator, an imported settings file or a manager's
// namespace gives it: the first byte picks the key id (0 to 31), the rest is
// the value. A refused value is left as it was; an accepted one changes only
// by the two rewrites (FORCE to "ALL", REBOOTALLOWED yes/no to True/False),
// and a rewritten value passes again as it stands.
#include "state/command.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int keyId = data[0] % 32;
    const QString original =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
    QString value = original;
    const bool accepted = CCommand::validateSetValue(keyId, value, true);
    if (!accepted || value == original)
        return 0;
    const bool forceRewrite = keyId == SetKeyForce && value == QLatin1String("ALL");
    const bool flagRewrite = keyId == SetKeyRebootAllowed
                             && (value == QLatin1String("True") || value == QLatin1String("False"));
    if (!forceRewrite && !flagRewrite)
        std::abort();
    QString again = value;
    if (!CCommand::validateSetValue(keyId, again, true) || again != value)
        std::abort();
    return 0;
}
