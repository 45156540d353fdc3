// The registered provider's version comes from the controller's program
// namespace. Whatever the text, the test must not fail, and appending a
// suffix after a third field, or a "-" suffix to it, never changes the
// answer: only the first two fields decide.
#include "fuzzsupport.h"

#include "app/zrtoolsapplication.h"

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString version = fuzzsupport::Text(data, size);
    const bool lower = CZRTOOLSApplication::isProviderVersionLowerThan250(version);
    const QStringList fields = version.split(QLatin1Char('.'));
    if (fields.size() >= 3) {
        const QString firstTwo = fields.at(0) + QLatin1Char('.') + fields.at(1);
        Check(CZRTOOLSApplication::isProviderVersionLowerThan250(firstTwo) == lower,
              "fields after the second do not matter", Utf8(version));
        Check(CZRTOOLSApplication::isProviderVersionLowerThan250(firstTwo + QStringLiteral(".7-12")) == lower,
              "a third field with a suffix does not matter", Utf8(version));
    }
    if (version.isEmpty())
        Check(lower, "an empty version is lower");
    return 0;
}
