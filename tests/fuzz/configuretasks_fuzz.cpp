// CONFIGURE's task mode over what the controller hands it: the task-settings
// document (JSON, up to the first zero byte) and the BLOB store's listing
// (the rest). No floppy key is present, so no script can verify and none
// runs. Whatever the input: the result is 0 or 1; every list command names
// a namespace of one plain word; every read asks for a key of the script
// names and writes it into the configure staging folder under that key;
// every write carries the whole task list; at most one task changes, and a
// changed task ends Failed with a message of the fetch or the check.
#include "fuzzsupport.h"

#include "config/configurecommandexecutor.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

const QString kStaging = QStringLiteral("/opt/pevra/tmp/stagingdirectory/configure/");

QString stateOf(const HSharedPtr &task)
{
    const HSharedPtr properties = task ? task->getHIntent(QStringLiteral("Properties")) : HSharedPtr();
    const HSharedPtr results = properties ? properties->getHIntent(QStringLiteral("TaskResults")) : HSharedPtr();
    return results ? results->getString(QStringLiteral("TaskState")) + QLatin1Char('/') +
                         results->getString(QStringLiteral("MessageID"))
                   : QStringLiteral("-");
}

class Tasks : public CNORVAInterface
{
public:
    Tasks() : CNORVAInterface(nullptr, false, false) {}
    HIntentList getHIntentList(const QString &, const QString &, std::optional<QString> &) override
    {
        HIntentList copies;
        for (const HSharedPtr &t : tasks)
            if (t)
                copies << HSharedPtr(t->clone());
        return copies;
    }
    int setHIntentList(const QString &, const QString &, const HIntentList &value, std::optional<QString> &) override
    {
        fuzzsupport::Check(value.size() == tasks.size(), "a write carries the whole list");
        written = value;
        return 0;
    }
    int syncTaskSettingsToQN(int) override { return 0; }

    HIntentList tasks;
    HIntentList written;
};

class Executor : public CConfigureCommandExecutor
{
public:
    Executor(const HIntentList &parameters, CPEVRAMetadataInterface *metadata, CNORVAInterface *dataService)
        : CConfigureCommandExecutor(false, true, parameters, metadata, dataService, nullptr, true, false)
    {
    }
    QByteArray listing;

protected:
    int runBlobCommand(const QString &arguments, QByteArray &response) override
    {
        static const QRegularExpression list(QStringLiteral("\\A--list --namespace [A-Za-z0-9_.-]+\\z"));
        static const QRegularExpression read(QStringLiteral(
            "\\A--read --key ((?:biosActuatorZIP|localStorageActuatorZIP)[0-9]*) --namespace tmp -f (.*)\\z"));
        if (arguments.startsWith(QStringLiteral("--list"))) {
            fuzzsupport::Check(list.match(arguments).hasMatch(), "a plain namespace", fuzzsupport::Utf8(arguments));
            response = listing;
            return 0;
        }
        const QRegularExpressionMatch m = read.match(arguments);
        fuzzsupport::Check(m.hasMatch(), "a read of a script key", fuzzsupport::Utf8(arguments));
        fuzzsupport::Check(m.captured(2) == kStaging + m.captured(1), "read into the staging folder",
                           fuzzsupport::Utf8(arguments));
        QFile file(CSystemPath::resolve(m.captured(2)));
        return file.open(QIODevice::WriteOnly) && file.write("chunk") == 5 ? 0 : 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::TemporaryRoot();
    fuzzsupport::QuietStandardOutput();
    QDir(CSystemPath::resolve(QStringLiteral("/opt/pevra/tmp/stagingdirectory"))).removeRecursively();

    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int split = input.indexOf('\0');
    const QByteArray document = split < 0 ? input : input.left(split);
    Tasks tasks;
    const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(document));
    if (record)
        for (const HSharedPtr &t : record->getHIntentList(QStringLiteral("TaskSettings")))
            if (t)
                tasks.tasks << t;

    HSharedPtr options(new CHIntent());
    options->setString(QStringLiteral("parameter_name"), QStringLiteral("OPTIONS"));
    options->setString(QStringLiteral("parameter_value"), QStringLiteral("BIOSLOCALSTORAGE"));
    CPEVRAMetadataInterface metadata(&tasks, nullptr, false);
    Executor configure({options}, &metadata, &tasks);
    configure.listing = split < 0 ? QByteArray() : input.mid(split + 1);
    const int result = configure.execute();
    fuzzsupport::Check(result == 0 || result == 1, "0 or 1");

    if (tasks.written.isEmpty())
        return 0;
    int changed = 0;
    for (int i = 0; i < tasks.tasks.size(); ++i) {
        const QString before = stateOf(tasks.tasks[i]);
        const QString after = stateOf(tasks.written[i]);
        if (before == after)
            continue;
        ++changed;
        static const QStringList failures = {QStringLiteral("Failed/InvalidConfigureScript"),
                                             QStringLiteral("Failed/ScriptReadFromBlobFailed"),
                                             QStringLiteral("Failed/SignatureValidationFailed")};
        fuzzsupport::Check(failures.contains(after), "a changed task failed in fetch or check",
                           fuzzsupport::Utf8(before + QStringLiteral(" -> ") + after));
    }
    fuzzsupport::Check(changed <= 1, "the first failure ends the run");
    fuzzsupport::Check(result == 1 || changed == 0, "a failed task fails the run");
    return 0;
}
