// The built-in package list beside the executable: every name it yields is
// a bare file name that can be joined to a directory, and the names read
// back from their own listing are the same names.
#include "fuzzsupport.h"

#include "engine/install.h"
#include "staging/builtinpackagelist.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList names = CBuiltInPackageList::parse(fuzzsupport::Text(data, size));
    for (const QString &name : names) {
        fuzzsupport::Check(CInstall::isPlainFileName(name), "a name that is no bare file name", fuzzsupport::Utf8(name));
        fuzzsupport::Check(name == name.trimmed() && !name.startsWith(QLatin1Char('#')), "an untrimmed or comment name",
                           fuzzsupport::Utf8(name));
    }
    const QStringList again = CBuiltInPackageList::parse(names.join(QLatin1Char('\n')));
    fuzzsupport::Check(again == names, "the names do not read back from their own listing");
    return 0;
}
