// The flocks held that the kernel's lock table or a descriptor's fdinfo
// names: no more than lines, each file one field, no pid below 0, and a
// holder's line added at the end is the last one found, whatever came
// before it.
#include "fuzzsupport.h"

#include "platform/servicepidfile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QList<CServicePidFile::Flock> held = CServicePidFile::heldFlocks(text);
    fuzzsupport::Check(held.size() <= text.count('\n') + 1, "more locks than lines");
    for (const CServicePidFile::Flock &lock : held) {
        fuzzsupport::Check(lock.pid >= 0, "a pid below 0", lock.file.toStdString());
        fuzzsupport::Check(!lock.file.isEmpty() && !lock.file.contains(' ') && !lock.file.contains('\n'),
                           "a file that is not one field", lock.file.toStdString());
    }
    for (const QByteArray &line : {QByteArray("12: FLOCK  ADVISORY  WRITE 4242 00:2c:260 0 EOF"),
                                   QByteArray("lock:\t1: FLOCK  ADVISORY  WRITE 4242 00:2c:260 0 EOF")}) {
        const QList<CServicePidFile::Flock> withHolder = CServicePidFile::heldFlocks(text + '\n' + line);
        fuzzsupport::Check(!withHolder.isEmpty() && withHolder.last().pid == 4242 &&
                               withHolder.last().file == "00:2c:260",
                           "the holder's line at the end is not found", line.toStdString());
        fuzzsupport::Check(CServicePidFile::heldFlocks(text + '\n' + line.left(line.indexOf("FLOCK")) + "-> " +
                                                       line.mid(line.indexOf("FLOCK")))
                                   .size() == held.size(),
                           "a waiter's line taken for a lock held", line.toStdString());
    }
    return 0;
}
