// The standard output of the update manager's log-gathering script, read
// for the name of the archive it made. Each input is the output: the name
// is empty, or one file name (no "/", no line break) that the output holds
// before its first zero byte, beginning with an archive prefix of either
// manager layout and ending in "zip" or "gz"; an output without a prefix
// names nothing.
#include "fuzzsupport.h"

#include "engine/zrtrelmadapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString name = CZRTRELMAdapter::archiveNameFromOutput(output);
    const int end = output.indexOf('\0');
    const QString text = QString::fromLocal8Bit(end < 0 ? output : output.left(end));
    const std::string detail = fuzzsupport::Bytes(data, size);
    const QString oldPrefix = QStringLiteral("ZRTRELM_Logs_");
    const QString newPrefix = QStringLiteral("TRELM_PEVRA_Logs_");
    if (!text.contains(oldPrefix) && !text.contains(newPrefix))
        fuzzsupport::Check(name.isEmpty(), "no prefix, no name", detail);
    if (name.isEmpty())
        return 0;
    fuzzsupport::Check(text.contains(name), "the name is in the output", detail);
    fuzzsupport::Check(name.startsWith(oldPrefix) || name.startsWith(newPrefix), "an archive prefix", detail);
    fuzzsupport::Check(name.endsWith(QStringLiteral("zip")) || name.endsWith(QStringLiteral("gz")), "an archive ending",
                       detail);
    fuzzsupport::Check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n'))
                           && !name.contains(QLatin1Char('\r')),
                       "one file name", detail);
    return 0;
}
