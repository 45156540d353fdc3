// An install set from a USB medium, read into the entries meant for the
// agent: the reader only appends, never more entries than the document's
// "Sequence" holds, none without a file name, and nothing at all for a text
// the record reader refuses.
#include "fuzzsupport.h"

#include "hintent/hintent.h"
#include "staging/highsecurityofflinedeploycommandexecutor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::WriteFile("installset.json", data, size);
    InstallSetEntryList entries;
    entries.append(InstallSetEntry{QStringLiteral("before"), QString(), 0});
    CHighSecurityOfflineDeployCommandExecutor::readInstallSet(QStringLiteral("/installset.json"), entries);

    fuzzsupport::Check(!entries.isEmpty() && entries.first().fileName == QLatin1String("before"),
                       "an entry already in the list was lost");
    const HSharedPtr document = CHIntent::fromJsonString(fuzzsupport::Text(data, size));
    bool ok = false;
    const int sequence = document ? document->getHIntentListValue(QStringLiteral("Sequence"), &ok).size() : 0;
    fuzzsupport::Check(entries.size() - 1 <= (ok ? sequence : 0), "more entries than the sequence holds");
    for (int i = 1; i < entries.size(); ++i)
        fuzzsupport::Check(!entries.at(i).fileName.isEmpty(), "an entry without a file name");
    return 0;
}
