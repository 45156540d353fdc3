// The update manager's "-v" output, judged before any manager run. Each
// input is the output as the manager printed it: the answer holds no dot
// beyond the one joining major and minor, a usable version has a major of 7
// or more, and the version text printed again after the product name reads
// back as itself.
#include "fuzzsupport.h"

#include "engine/trelmversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const CTrelmVersion version = CTrelmVersion::fromOutput(output);

    fuzzsupport::Check(version.majorMinor.isEmpty() || version.majorMinor.count(QLatin1Char('.')) == 1,
                       "major and minor joined by one dot", fuzzsupport::Utf8(version.majorMinor));
    fuzzsupport::Check(version.majorMinor.isEmpty() == !version.text.contains(QLatin1Char('.')),
                       "major and minor exactly when the text has a dot", fuzzsupport::Utf8(version.text));
    fuzzsupport::Check(!version.usable || version.text.section(QLatin1Char('.'), 0, 0).toInt() >= 7,
                       "usable only from major 7 on", fuzzsupport::Utf8(version.text));

    const CTrelmVersion again = CTrelmVersion::fromOutput("Trelm " + version.text.toLatin1() + "\n");
    fuzzsupport::Check(again.text == version.text && again.majorMinor == version.majorMinor
                           && again.usable == version.usable,
                       "the version text printed again reads back as itself", fuzzsupport::Utf8(version.text));
    return 0;
}
