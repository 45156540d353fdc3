// One run of the scheduled stage and deploy on what the controller and the
// manager hand it, one item per line: the schedule state, the option, the
// controller's time, the scheduled time, the request state, the update
// mode, the manager's install state ("-" for none), the stage's and the
// deploy's codes, the self-update status, the self-update flag ("1"), the
// requestor and the two baselines. Whatever they hold: only the states 3 to
// 8 are written, the stage runs only for a new schedule and the deploy only
// for an active one, each at most once, nothing runs in a mode without
// schedules, the controller's clock is read at most twice, and the run
// answers 0, 1 or the code of what it ran.
#include "fuzzsupport.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "staging/schedulecommandexecutor.h"

#include <QMap>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class QuietDataService : public CNORVAInterface
{
public:
    QuietDataService() : CNORVAInterface(nullptr, false, false) {}
    int clearAdditionalMessageIDs(bool) override { return 0; }
};

// Every key in memory; nothing reaches a file or the controller.
class MemoryMetadata : public CPEVRAMetadataInterface
{
public:
    explicit MemoryMetadata(CNORVAInterface *dataService) : CPEVRAMetadataInterface(dataService, nullptr, false) {}

    QString getString(const QString &key, const QString &member) override
    {
        return values.value(key + QLatin1Char('.') + member);
    }
    bool getBool(const QString &key, const QString &member) override
    {
        return values.value(key + QLatin1Char('.') + member) == QLatin1String("1");
    }
    HIntentList getHIntentList(const QString &, const QString &) override { return HIntentList(); }
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        values[key + QLatin1Char('.') + member] = value;
        return 0;
    }
    int setHIntentList(const QString &, const QString &, const HIntentList &) override { return 0; }
    int syncPEVRAToQN(bool, bool) override { return 0; }
    QString getCurrentZolTime() override
    {
        ++clockReads;
        return controllerTime;
    }
    int getScheduleStatus() override { return state; }
    void setScheduleStatus(int code) override
    {
        state = code;
        written.push_back(code);
    }
    QString getScheduleOptions() override { return option; }
    QString getScheduledDateTime() override { return scheduled; }
    COperatingSystemSettingsNS getQNNamespace() override
    {
        COperatingSystemSettingsNS manager;
        if (installState != QLatin1String("-")) {
            const HSharedPtr record(new CHIntent());
            record->setStringValue(QStringLiteral("State"), installState);
            manager.setHIntent(QStringLiteral("InstallState"), record);
        }
        return manager;
    }

    QMap<QString, QString> values;
    QString controllerTime, scheduled, option, installState;
    int state = 1;
    int clockReads = 0;
    std::vector<int> written;
};

class CountingExecutor : public CCommandExecutor
{
public:
    explicit CountingExecutor(int answer) : CCommandExecutor(true, true, nullptr), m_answer(answer) {}
    int execute() override
    {
        ++runs;
        return m_answer;
    }
    bool isCommandAllowed() override { return true; }
    int runs = 0;

private:
    int m_answer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::QuietStandardOutput();
    const QStringList lines = fuzzsupport::Text(data, size).split(QLatin1Char('\n'));
    const auto line = [&lines](int index) { return lines.value(index); };

    QuietDataService dataService;
    MemoryMetadata metadata(&dataService);
    const int initial = line(0).toInt();
    metadata.state = initial;
    metadata.option = line(1);
    metadata.controllerTime = line(2);
    metadata.scheduled = line(3);
    metadata.values[QStringLiteral("Settings.RequestStatus")] = line(4);
    metadata.values[QStringLiteral("ZRPEVRA.Mode")] = line(5);
    metadata.installState = line(6);
    metadata.values[QStringLiteral("ZRPEVRA.SelfUpdateStatus")] = line(9);
    metadata.values[QStringLiteral("ZRPEVRA.IsSelfUpdate")] = line(10);
    metadata.values[QStringLiteral("ZRPEVRA.OperationRequestor")] = line(11);
    metadata.values[QStringLiteral("Settings.UriBaseline")] = line(12);
    metadata.values[QStringLiteral("ZrServerSettings.BaselineUri")] = line(13);
    const int stageCode = line(7).toInt();
    const int deployCode = line(8).toInt();

    const QSharedPointer<CountingExecutor> stage(new CountingExecutor(stageCode));
    const QSharedPointer<CountingExecutor> deploy(new CountingExecutor(deployCode));
    CScheduleCommandExecutor executor(true, true, &metadata, stage, deploy, false);
    const int result = executor.execute();

    const std::string detail = fuzzsupport::Utf8(lines.join(QLatin1Char('|')));
    for (int code : metadata.written)
        fuzzsupport::Check(code >= 3 && code <= 8, "only the states 3 to 8 are written", detail);
    fuzzsupport::Check(stage->runs <= 1 && deploy->runs <= 1, "each run at most once", detail);
    fuzzsupport::Check(stage->runs == 0 || initial == 2, "the stage only for a new schedule", detail);
    fuzzsupport::Check(deploy->runs == 0 || (initial >= 2 && initial <= 7 && initial != 3),
                       "the deploy only for an active schedule", detail);
    const QString mode = line(5);
    const bool scheduleMode = mode.compare(QLatin1String("autodeploy"), Qt::CaseInsensitive) == 0 ||
                              mode.compare(QLatin1String("autodeployreboot"), Qt::CaseInsensitive) == 0;
    fuzzsupport::Check(scheduleMode || (stage->runs + deploy->runs == 0 && result == 0),
                       "nothing runs in a mode without schedules", detail);
    fuzzsupport::Check(metadata.clockReads <= 2, "the controller's clock read at most twice", detail);
    fuzzsupport::Check(result == 0 || result == 1 || (stage->runs && result == stageCode) ||
                           (deploy->runs && result == deployCode),
                       "the result is 0, 1 or the code of what ran", detail);
    return 0;
}
