// The update manager's install details, read by the update-manager adapter
// after a deploy into a system-inventory record of three staged entries.
// Each input is the report's content: the answer is a run result (1 to 7);
// a record that got a node status got the one of that result, and its
// reboot flag exactly with result 3; a record that got none is unchanged
// and the answer is 1; the merge keeps the three entries, and the report
// file is left as it was.
#include "fuzzsupport.h"

#include "engine/zrtrelmadapter.h"
#include "hintent/hintent.h"

#include <QDir>
#include <QFile>

namespace {

const QString STAGING = QStringLiteral("/stage");

CHIntent stagedInventory()
{
    CHIntent inventory;
    HIntentList entries;
    for (const char *name : {"bios.exe", "nic.vib", "raid.exe"}) {
        HSharedPtr entry(new CHIntent());
        entry->setStringValue(QStringLiteral("ComponentFileName"), QString::fromLatin1(name));
        entry->setStringValue(QStringLiteral("DeploymentResult"), QStringLiteral("SuccessRebootRequired"));
        entries << entry;
    }
    inventory.setHIntentListValue(QStringLiteral("ComponentInventory"), entries, true);
    inventory.setIntValue(QStringLiteral("FirmwareComponentCount"), 1);
    inventory.setIntValue(QStringLiteral("SoftwareAndDriverComponentCount"), 2);
    return inventory;
}

// The node status each run result comes from; result 1 from any code the
// manager's exit codes do not list.
bool statusFitsResult(const QString &status, int result)
{
    switch (result) {
    case 2:
        return status == QLatin1String("Success");
    case 3:
        return status == QLatin1String("SuccessRebootRequired");
    case 4:
        return status == QLatin1String("UptoDate");
    case 5:
        return status == QLatin1String("GeneralFailure");
    case 6:
        return status == QLatin1String("BadParameter");
    case 7:
        return status == QLatin1String("FailedToRunComponent");
    case 1:
        return status == QLatin1String("Unknown") || status == QLatin1String("CommandFailed");
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = [] {
        const QString file = QString::fromStdString(fuzzsupport::TemporaryRoot())
                             + CZRTRELMAdapter::getInstallDetailsFilePath(true);
        QDir().mkpath(QFileInfo(file).path());
        return file;
    }();
    const QByteArray report(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QFile file(path);
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "open");
    file.write(report);
    file.close();

    CHIntent inventory = stagedInventory();
    const QString before = CHIntent::toJson(inventory);
    int result = 0;
    {
        CZRTRELMAdapter adapter(STAGING, STAGING, nullptr, false, true);
        result = adapter.updateDeployResults(inventory);
    }
    const std::string detail = fuzzsupport::Bytes(data, size);
    fuzzsupport::Check(result >= 1 && result <= 7, "a run result", detail);
    if (inventory.hasMember(QStringLiteral("NodeStatus"))) {
        fuzzsupport::Check(statusFitsResult(inventory.getStringValue(QStringLiteral("NodeStatus")), result),
                           "the node status of the result", detail);
        fuzzsupport::Check(inventory.getBoolValue(QStringLiteral("RebootRequiredAfterDeploy")) == (result == 3),
                           "the reboot flag exactly with result 3", detail);
    } else {
        fuzzsupport::Check(result == 1, "an unread report answers 1", detail);
        fuzzsupport::Check(CHIntent::toJson(inventory) == before, "an unread report changes nothing",
                           detail);
    }
    fuzzsupport::Check(inventory.getListSize(QStringLiteral("ComponentInventory")) == 3, "the merge keeps the entries",
                       detail);
    QFile after(path);
    fuzzsupport::Check(after.open(QIODevice::ReadOnly) && after.readAll() == report, "the report is only read", detail);
    return 0;
}
