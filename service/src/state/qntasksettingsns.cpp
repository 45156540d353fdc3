#include "state/qntasksettingsns.h"

#include "state/namespacecheck.h"

#include <QStringList>

namespace {

const QString TASK_SETTINGS = QStringLiteral("TaskSettings");

// The nested record under name, or null (after its warning) when it is
// missing or is not a record.
HSharedPtr nestedRecord(const HSharedPtr &record, const QString &name)
{
    bool present = false;
    HSharedPtr nested = record ? record->getHIntentValue(name, &present) : HSharedPtr();
    if (present && nested)
        return nested;
    CNamespaceCheck::log(CLogger::Warn,
                         QStringLiteral("Unable to read %1 from zrserversettings/tasksettings namespace").arg(name));
    return HSharedPtr();
}

// Tasks of these types are run by a named program in a given order.
bool needsProgramAndOrder(const QString &type)
{
    return type.compare(QStringLiteral("bios"), Qt::CaseInsensitive) == 0
           || type.compare(QStringLiteral("storage"), Qt::CaseInsensitive) == 0;
}

bool checkProgramAndOrder(const CHIntent &baselineSettings)
{
    bool valid = true;
    bool present = false;
    const QString programName = baselineSettings.getStringValue(QStringLiteral("ProgramName"), &present);
    if (!present || programName.isEmpty()) {
        CNamespaceCheck::log(CLogger::Error,
                             QStringLiteral("Error in ProgramName value %1 read from zrserversettings/tasksettings "
                                            "namespace is invalid")
                                 .arg(programName));
        valid = false;
    }
    // Looked at also when the program name failed, so both faults are named.
    const int order = baselineSettings.getInt(QStringLiteral("Order"), &present);
    if (!present) {
        CNamespaceCheck::log(CLogger::Error,
                             QStringLiteral("Error in Order value %1 read from zrserversettings/tasksettings namespace "
                                            "is invalid")
                                 .arg(order));
        valid = false;
    }
    return valid;
}

// The states the manager writes into a task's results, exactly so.
bool isTaskState(const QString &state)
{
    static const QStringList states = {QStringLiteral("Pending"), QStringLiteral("Running"), QStringLiteral("Failed"),
                                       QStringLiteral("Activated"), QStringLiteral("Idle")};
    return states.contains(state, Qt::CaseSensitive);
}

// One task; the first step that fails ends it.
bool checkTask(const HSharedPtr &task)
{
    const HSharedPtr properties = nestedRecord(task, QStringLiteral("Properties"));
    if (!properties)
        return false;
    const HSharedPtr baselineSettings = nestedRecord(properties, QStringLiteral("BaselineSettings"));
    if (!baselineSettings)
        return false;

    bool present = false;
    const QString type = baselineSettings->getStringValue(QStringLiteral("Type"), &present);
    if (!present)
        return false;
    if (needsProgramAndOrder(type) && !checkProgramAndOrder(*baselineSettings))
        return false;

    const HSharedPtr taskResults = nestedRecord(properties, QStringLiteral("TaskResults"));
    if (!taskResults)
        return false;
    // "TaskSate" is how these entries have always been spelled; log readers
    // search for it.
    const QString state = taskResults->getStringValue(QStringLiteral("TaskState"), &present);
    if (!present) {
        CNamespaceCheck::log(CLogger::Warn,
                             QStringLiteral("Unable to read TaskSate from zrserversettings/tasksettings namespace"));
        return false;
    }
    if (!isTaskState(state)) {
        CNamespaceCheck::log(CLogger::Error,
                             QStringLiteral("TaskSate value %1 read from zrserversettings/tasksettings namespace is "
                                            "invalid")
                                 .arg(state));
        return false;
    }
    return true;
}

} // namespace

bool CQNTaskSettingsNS::validate() const
{
    bool present = false;
    const HIntentList tasks = getHIntentList(TASK_SETTINGS, &present);
    // An empty array has no element kind, and a document read from JSON
    // keeps it as an empty text list: that is an empty task list all the
    // same, not a missing one.
    if (!present && getListSize(TASK_SETTINGS) != 0) {
        CNamespaceCheck::log(CLogger::Warn,
                             QStringLiteral("Unable to read TaskSettings from zrserversettings/tasksettings namespace"));
        return false;
    }
    bool valid = true;
    for (const HSharedPtr &task : tasks)
        valid = checkTask(task) && valid;
    return valid;
}
