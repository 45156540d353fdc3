// Two LastBootUptime texts as the records hold them (outside input: the
// controller's copy is pulled into the records): the parse never fails
// loudly, a parsed time reads back as itself, and the comparison of the two
// is the mirror of its reverse.
#include "fuzzsupport.h"

#include "shared/boottime.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int cut = bytes.indexOf('\n');
    const QString first = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
    const QString second = cut < 0 ? QString() : QString::fromUtf8(bytes.mid(cut + 1));

    const QDateTime a = CBootTime::fromRecord(first);
    const QDateTime b = CBootTime::fromRecord(second);
    for (const QDateTime &time : {a, b}) {
        if (time.isValid())
            fuzzsupport::Check(CBootTime::fromRecord(CBootTime::toRecord(time)) == time, "a parsed boot time reads back");
        else
            fuzzsupport::Check(CBootTime::toRecord(time).isEmpty(), "no time is written as nothing");
    }
    const CBootTime::Comparison forward = CBootTime::compare(a, b);
    const CBootTime::Comparison backward = CBootTime::compare(b, a);
    const CBootTime::Comparison mirrored = forward == CBootTime::LaterBoot    ? CBootTime::EarlierBoot
                                           : forward == CBootTime::EarlierBoot ? CBootTime::LaterBoot
                                                                               : CBootTime::SameBoot;
    fuzzsupport::Check(backward == mirrored, "the comparison mirrors its reverse");
    return 0;
}
