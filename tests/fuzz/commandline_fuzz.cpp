// A command line as an operator or an installer script types it, through
// the parser and the command object's readers: a command is handed out
// exactly when the parse answers true, with a word's index and entries of
// the right shape; its record reads back from its JSON unchanged; a second
// parse of the same line gives the same answer and record; no directory
// appears below the working directory; and the log form of the line keeps
// its words and masks at least as many words as the command took non-empty
// passwords from.
#include "commands/commandlineparser.h"
#include "hintent/hintent.h"
#include "state/command.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// EXPORTCONFIG creates the directory of the file it is given: the run gets
// a root of its own, so every directory lands there. The readers print
// refused SET values; the console is not what is tested.
void prepareRun()
{
    static QTemporaryDir root;
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (!root.isValid())
        std::abort();
    setenv("PEVRA_ROOT", root.path().toLocal8Bit().constData(), 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::close(devNull);
    }
}

bool isWordIndex(int index)
{
    return index >= HelpCommandIndex && index <= LastCommandIndex && index != RecoveryCommandIndex
           && index != ScheduledStageDeployCommandIndex && index != 24 && index != ZolQueuedUpdateCommandIndex;
}

HIntentList entriesOf(const HSharedPtr &record)
{
    const HSharedPtr parameters = record->getHIntent(QStringLiteral("parameters"));
    if (!parameters)
        std::abort();
    return parameters->getHIntentList(QStringLiteral("parameter"));
}

bool sameEntries(const HIntentList &a, const HIntentList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        for (const char *member : {"parameter_name", "parameter_value"}) {
            if (a.at(i)->getString(QLatin1String(member)) != b.at(i)->getString(QLatin1String(member)))
                return false;
        }
        if (a.at(i)->getInt(QStringLiteral("parameter_index")) != b.at(i)->getInt(QStringLiteral("parameter_index")))
            return false;
    }
    return true;
}

bool sameRecord(const HSharedPtr &a, const HSharedPtr &b)
{
    return a->getString(QStringLiteral("command_name")) == b->getString(QStringLiteral("command_name"))
           && a->getInt(QStringLiteral("command_index")) == b->getInt(QStringLiteral("command_index"))
           && sameEntries(entriesOf(a), entriesOf(b));
}

void checkRecord(const HSharedPtr &record)
{
    const int index = record->getInt(QStringLiteral("command_index"));
    if (!isWordIndex(index) || record->getClassName() != QLatin1String("command"))
        std::abort();
    for (const HSharedPtr &entry : entriesOf(record)) {
        bool ok = false;
        entry->getString(QStringLiteral("parameter_name"), &ok);
        if (!ok)
            std::abort();
        entry->getString(QStringLiteral("parameter_value"), &ok);
        const int keyId = entry->getInt(QStringLiteral("parameter_index"));
        const bool indexFits = index == SetCommandIndex ? keyId >= 1 && keyId <= 30 : keyId == -1;
        if (!ok || !indexFits)
            std::abort();
    }
    // Only records holding entries are compared through their JSON: without
    // any, "parameters" is an empty object. A text "null" (any case) is
    // written as JSON null by the record form, so such records are left out.
    const HIntentList entries = entriesOf(record);
    if (entries.isEmpty())
        return;
    for (const HSharedPtr &entry : entries) {
        for (const char *member : {"parameter_name", "parameter_value"}) {
            if (entry->getString(QLatin1String(member)).compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
                return;
        }
    }
    const HSharedPtr back = CHIntent::fromJsonString(CHIntent::toJson(*record));
    if (!back || !sameRecord(record, back))
        std::abort();
}

void checkMask(const QString &line, const HSharedPtr &record)
{
    const QString masked = CCommand::maskForLog(line);
    const QStringList words = masked.split(QLatin1Char(' '));
    if (words.size() != line.split(QLatin1Char(' ')).size())
        std::abort();
    if (!record)
        return;
    int passwords = 0;
    for (const HSharedPtr &entry : entriesOf(record)) {
        const QString name = entry->getString(QStringLiteral("parameter_name"));
        if ((name == QLatin1String("ZOLPASSWORD") || name == QLatin1String("-P"))
            && !entry->getString(QStringLiteral("parameter_value")).isEmpty())
            ++passwords;
    }
    int maskedWords = 0;
    for (const QString &word : words) {
        if (word.endsWith(QStringLiteral("<********>")))
            ++maskedWords;
    }
    if (maskedWords < passwords)
        std::abort();
}

QStringList workingDirectories()
{
    return QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    prepareRun();
    const QStringList directoriesBefore = workingDirectories();
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));

    CCommandLineParser parser(nullptr);
    const bool accepted = parser.parse(line);
    const HSharedPtr record = parser.getCommand();
    if (accepted != !record.isNull())
        std::abort();
    if (record)
        checkRecord(record);
    checkMask(line, record);

    // The same object parses the line again to the same outcome.
    if (parser.parse(line) != accepted)
        std::abort();
    const HSharedPtr again = parser.getCommand();
    if (record && (!again || !sameRecord(record, again)))
        std::abort();
    // EXPORTCONFIG creates directories behind the root prefix only.
    if (workingDirectories() != directoriesBefore)
        std::abort();
    return 0;
}
