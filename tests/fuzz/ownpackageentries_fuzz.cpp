// The deploy-finish's record of the program's own package in a system
// inventory that came from the controller. Each input is three parts split
// at the first two line feeds: the package name, the self-update's return
// code, and the inventory record as JSON. A record without entries is
// refused and left as it was; otherwise the entries keep their number and
// order, every entry whose file name does not hold the name (and every
// entry, for an empty name) is unchanged, and a matching entry reads as
// installed or failed by the return code.
#include "fuzzsupport.h"

#include "hintent/hintent.h"
#include "staging/installfinishcommandexecutor.h"

namespace {

const QString kEntries = QStringLiteral("ComponentInventory");

QString field(const HSharedPtr &entry, const char *name)
{
    return entry->getStringValue(QLatin1String(name));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzsupport::Text(data, size);
    const QString name = text.section(QLatin1Char('\n'), 0, 0);
    const QString returnCode = text.section(QLatin1Char('\n'), 1, 1);
    const HSharedPtr record = CHIntent::fromJsonString(text.section(QLatin1Char('\n'), 2));
    if (!record)
        return 0;
    const std::string detail = fuzzsupport::Bytes(data, size);
    const bool success = CInstallFinishCommandExecutor::isInstallationSuccess(returnCode);

    bool read = false;
    const HIntentList before = record->getHIntentListValue(kEntries, &read);
    const QString recordBefore = CHIntent::toJson(*record);
    const bool marked = CInstallFinishCommandExecutor::markOwnPackageEntries(*record, name, success);
    if (!read || before.isEmpty()) {
        fuzzsupport::Check(!marked, "a record without entries is refused", detail);
        fuzzsupport::Check(CHIntent::toJson(*record) == recordBefore, "a refused record is unchanged", detail);
        return 0;
    }
    fuzzsupport::Check(marked, "a record with entries is marked", detail);
    if (name.isEmpty()) {
        fuzzsupport::Check(CHIntent::toJson(*record) == recordBefore, "an empty name changes nothing", detail);
        return 0;
    }
    HIntentList kept;
    for (const HSharedPtr &entry : before)
        if (entry)
            kept << entry;
    const HIntentList after = record->getHIntentListValue(kEntries);
    fuzzsupport::Check(after.size() == kept.size(), "the entries keep their number", detail);
    for (int i = 0; i < kept.size(); ++i) {
        const HSharedPtr &old = kept.at(i);
        const HSharedPtr &now = after.at(i);
        fuzzsupport::Check(static_cast<bool>(now), "no entry is lost", detail);
        fuzzsupport::Check(field(now, "ComponentFileName") == field(old, "ComponentFileName"),
                           "the entries keep their order", detail);
        if (!field(old, "ComponentFileName").contains(name)) {
            fuzzsupport::Check(CHIntent::toJson(*now) == CHIntent::toJson(*old), "another entry is unchanged",
                               detail);
            continue;
        }
        fuzzsupport::Check(field(now, "DeploymentResult") == (success ? QLatin1String("Success")
                                                                      : QLatin1String("Failed")),
                           "the result of the own package", detail);
        if (success) {
            const QString installed = field(old, "InstalledVersion");
            fuzzsupport::Check(field(now, "PreviousInstalledVersion") ==
                                   (installed.isEmpty() ? QStringLiteral("NotInstalled") : installed),
                               "the previous version", detail);
            fuzzsupport::Check(field(now, "InstalledVersion") == field(old, "VersionInBaseline"),
                               "the version of the baseline", detail);
        } else {
            fuzzsupport::Check(field(now, "InstalledVersion").isEmpty(), "a failed package is not installed",
                               detail);
        }
    }
    return 0;
}
