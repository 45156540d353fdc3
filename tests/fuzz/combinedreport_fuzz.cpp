// The update manager's combined report, read by the update-manager adapter
// after a stage or verify run and turned into the system inventory. Each
// input is the report's content, read in stage mode and in verify mode by
// fresh adapters: a read answers 0 exactly when the file loads as XML, the
// inventory then counts exactly the components handed back, its type
// counters never exceed that count, answer 80 comes exactly with the list
// of signature failures, and the record survives the JSON round trip it
// takes on its way to the store.
#include "fuzzsupport.h"

#include "engine/zrtrelmadapter.h"
#include "hintent/hintent.h"
#include "platform/global.h"

#include <QDir>
#include <QFile>

namespace {

const QString STAGING = QStringLiteral("/stage");

// The SATA driver packages "sata0001.exe" to "sata0012.exe"; other names of
// the same shape are ordinary packages.
bool isExcludedSataPackage(const QString &name)
{
    if (name.size() != 12 || !name.startsWith(QStringLiteral("sata")) || !name.endsWith(QStringLiteral(".exe")))
        return false;
    const QString digits = name.mid(4, 4);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int number = digits.toInt();
    return number >= 1 && number <= 12;
}

void checkInventory(CZRTRELMAdapter &adapter, const HIntentList &components)
{
    CHIntent inventory;
    const int answer = adapter.getInventoryResults(inventory);
    fuzzsupport::Check(answer == 0 || answer == 80, "inventory answer 0 or 80");
    const int count = inventory.getInt(QStringLiteral("ComponentCount"));
    fuzzsupport::Check(count == components.size(), "every component handed back is counted");
    if (count > 0) {
        fuzzsupport::Check(inventory.getListSize(QStringLiteral("ComponentInventory")) == count, "one entry each");
        fuzzsupport::Check(inventory.getInt(QStringLiteral("SoftwareAndDriverComponentCount"))
                                   + inventory.getInt(QStringLiteral("FirmwareComponentCount"))
                               <= count,
                           "typed components are components");
    }
    fuzzsupport::Check((answer == 80) == inventory.hasMember(QStringLiteral("FailedDependencyVerificationFailedComponents")),
                       "80 exactly with signature failures");
    fuzzsupport::Check(!CHIntent::fromJsonString(CHIntent::toJson(inventory)).isNull(), "JSON round trip");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = [] {
        const QString directory = QString::fromStdString(fuzzsupport::TemporaryRoot()) + STAGING;
        QDir().mkpath(directory);
        return directory + QStringLiteral("/TRELM_Combined_Report_1.xml");
    }();
    // The own package's build question is answered without the package tool.
    CGlobal::resetComponentBuildCache();
    CGlobal::setComponentBuildCache(false);

    QFile file(path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open");
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();
    const bool loads = !CHIntent::loadFromXmlFile(STAGING + QStringLiteral("/TRELM_Combined_Report_1.xml")).isNull();

    for (const bool verifyMode : {false, true}) {
        CZRTRELMAdapter adapter(STAGING, STAGING, nullptr, false, true);
        HIntentList components;
        bool own = false;
        QString ownFile;
        bool nothingToInstall = false;
        const int answer = adapter.readCombinedReport(components, own, ownFile, nothingToInstall, verifyMode);
        fuzzsupport::Check(answer == (loads ? 0 : 1), "read exactly when the report loads");
        if (answer != 0) {
            fuzzsupport::Check(components.isEmpty(), "nothing handed back from an unread report");
            continue;
        }
        fuzzsupport::Check(!own || !verifyMode, "the own package is looked for in stage mode only");
        for (const QString &name : adapter.needsInstallNames())
            fuzzsupport::Check(!isExcludedSataPackage(name), "excluded packages are never named",
                               fuzzsupport::Utf8(name));
        checkInventory(adapter, components);
    }
    return 0;
}
