// The manager's baseline record as the sync left it in CQNData, with the
// controller's clock text, through the settings store's schedule derivation
// and request intake. Input: the controller's time on the first line, the
// install state on the second, the CQNData file after that. Whatever the
// record holds, the store answers 0 or 1, a settings file it wrote reads
// back, and the schedule it fills carries the status of the state it set.
#include "dataservice/jsoninterface.h"
#include "hintent/hintent.h"
#include "state/pevrasettingsdata.h"
#include "zol/zoldatetimereader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class FixedClock : public CZolDateTimeReader
{
public:
    QString getZolDateTime(QString &) override { return time; }
    QString time;
};

QByteArray rootDirectory;

void removeRoot()
{
    QDir(QString::fromLocal8Bit(rootDirectory)).removeRecursively();
}

// One temporary root for the whole run, removed at exit; the records are
// replaced each input.
const QString &vitalDirectory()
{
    static const QString directory = [] {
        QByteArray base = QDir::tempPath().toLocal8Bit() + "/settingsstore_fuzz.XXXXXX";
        if (!::mkdtemp(base.data()))
            std::abort();
        rootDirectory = base;
        std::atexit(removeRoot);
        ::setenv("PEVRA_ROOT", base.constData(), 1);
        const QString vital = QString::fromLocal8Bit(base) + QStringLiteral("/opt/pevra/vital");
        if (!QDir().mkpath(vital))
            std::abort();
        return vital;
    }();
    return directory;
}

void plant(const QString &className, const QByteArray &content)
{
    QFile file(vitalDirectory() + QLatin1Char('/') + className + QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(content);
}

void checkResult(int result)
{
    if (result != 0 && result != 1)
        std::abort();
    if (result == 0 && !CHIntent::loadFromJsonFile(QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QList<QByteArray> parts = input.split('\n');
    if (parts.size() < 3)
        return 0;
    const int headerLength = parts.at(0).size() + parts.at(1).size() + 2;

    plant(QLatin1String(CJsonInterface::QN_DATA), input.mid(headerLength));
    plant(QLatin1String(CJsonInterface::PEVRA_SETTINGS_DATA),
          CHIntent::toJson(CPEVRASettingsData()).toUtf8());

    FixedClock clock;
    clock.time = QString::fromUtf8(parts.at(0));
    const QString state = QString::fromUtf8(parts.at(1));
    CJsonInterface store(false, &clock);

    const HSharedPtr schedule(new CHIntent(QStringLiteral("Schedule")));
    store.deriveScheduleFromInstallState(state, schedule);
    if (schedule->getStringValue(QStringLiteral("ScheduleStatus")) != store.scheduleStatusToString())
        std::abort();

    checkResult(store.applyQNRequestToSettings(QStringLiteral("etag"), false));
    checkResult(store.applyQNRequestToSettings(QString(), true));
    checkResult(store.applyQNStateToSettings(QStringLiteral("etag")));
    store.updateOperationRequestor(QString(), true);
    store.fillInstallationOptionsFromQNData(HSharedPtr(new CHIntent(QStringLiteral("InstallationOptions"))));
    return 0;
}
