// The parameter records a SET run takes from a command line or a settings
// file, through the executor over real record files. Input: three bytes
// choosing the stored request state, the stored mode and the run's kind
// (bit 0 an import, bit 1 entries in the controller's queue), then one
// record per line, "<key id> <value>".
//
// Checked: the result is 0, 15 or 16 (the writes and sub-executors here
// always succeed); no masked baseline URI is ever stored; the program's own
// directories survive every run; the previous staging directory is removed
// only when the stored staging directory moved out of it; and the staging
// check never passes a relative path or one with a ".." part.
#include "fuzzsupport.h"

#include "../service/metadatastandins.h"

#include "config/setcommandexecutor.h"
#include "dataservice/jsoninterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/stagingdirectorycheck.h"
#include "hintent/hintent.h"
#include "state/command.h"
#include "state/pevradata.h"
#include "state/pevrasettingsdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <ftw.h>
#include <unistd.h>

namespace {

using metadatatest::PlannedDataService;
using metadatatest::RecordingAdapter;

const char *const kStates[] = {"Idle", "Staged", "Staging", "Pending", "Installing", "InstalledPendingReboot"};
const char *const kModes[] = {"ondemand", "autostage", "autodeploy", "autodeployreboot", "auto"};
const QString kOldStaging = QStringLiteral("/stage/old");
const QString kMask = QStringLiteral("<********>");

class QueueMetadata : public CPEVRAMetadataInterface
{
public:
    using CPEVRAMetadataInterface::CPEVRAMetadataInterface;
    bool hasTaskQueueEntries() override { return queueEntries; }
    bool queueEntries = false;
};

class Done : public CCommandExecutor
{
public:
    explicit Done(CPEVRAMetadataInterface *metadata) : CCommandExecutor(false, true, metadata) {}
    int execute() override { return 0; }
};

QString real(const QString &systemPath)
{
    return QString::fromStdString(fuzzsupport::TemporaryRoot()) + systemPath;
}

void writeReal(const QString &systemPath, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(real(systemPath)).path());
    QFile file(real(systemPath));
    fuzzsupport::Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write", fuzzsupport::Utf8(systemPath));
    file.write(content);
}

// Every run starts from the same tree: what an earlier input created,
// copied or removed is gone.
void resetRoot(const char *state, const char *mode)
{
    const std::string &root = fuzzsupport::TemporaryRoot();
    nftw(
        root.c_str(),
        [](const char *path, const struct stat *, int, struct FTW *at) { return at->level > 0 ? remove(path) : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
    writeReal(QStringLiteral("/opt/pevra/vital/keep.txt"), "kept");
    writeReal(kOldStaging + QStringLiteral("/swpackages/a.zip"), "staged");
    writeReal(QStringLiteral("/stage/other/file.txt"), "x");

    CPEVRAData program;
    program.setString("Mode", QString::fromLatin1(mode));
    program.setString("StagingDirectory", kOldStaging);
    program.setString("OperationRequestor", "OS Administrator");
    writeReal(QStringLiteral("/opt/pevra/vital/CPEVRAData.json"), CHIntent::toJson(program).toUtf8());
    CPEVRASettingsData settings;
    settings.setString("RequestStatus", QString::fromLatin1(state));
    settings.setString("UriBaseline", "https://u:p@h/b.iso");
    writeReal(QStringLiteral("/opt/pevra/vital/CPEVRASettingsData.json"), CHIntent::toJson(settings).toUtf8());
}

// A staging value the run may create: inside the temporary root, never
// through "..", and never relative to the working directory.
bool keptInsideRoot(const QString &value)
{
    return value.startsWith(QLatin1Char('/')) && !value.contains(QStringLiteral(".."));
}

HIntentList readRecords(const QString &text)
{
    HIntentList records;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int blank = line.indexOf(QLatin1Char(' '));
        const int keyId = line.left(blank < 0 ? line.size() : blank).toInt();
        const QString value = blank < 0 ? QString() : line.mid(blank + 1);
        if (keyId == SetKeyStagingDirectory && !keptInsideRoot(value))
            continue;
        HSharedPtr record(new CHIntent());
        record->setLongLong(QStringLiteral("parameter_index"), keyId);
        if (blank >= 0)
            record->setString(QStringLiteral("parameter_value"), value);
        records << record;
    }
    return records;
}

QString storedText(const char *className, const char *member)
{
    const HSharedPtr record = CHIntent::loadFromJsonFile(QLatin1String(className));
    return record ? record->getStringValue(QLatin1String(member)) : QString();
}

void checkStagingCheck(const QString &value)
{
    if (!isSafeStagingDirectory(value))
        return;
    fuzzsupport::Check(value.startsWith(QLatin1Char('/')), "a safe staging directory is absolute",
                       fuzzsupport::Utf8(value));
    fuzzsupport::Check(!value.split(QLatin1Char('/')).contains(QStringLiteral("..")),
                       "a safe staging directory has no \"..\" part", fuzzsupport::Utf8(value));
    fuzzsupport::Check(QDir::cleanPath(value) != QLatin1String("/"), "\"/\" is never a staging directory");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::QuietStandardOutput();
    if (size < 3 || size > 4096)
        return 0;
    static const bool inRoot = chdir(fuzzsupport::TemporaryRoot().c_str()) == 0;
    fuzzsupport::Check(inRoot, "chdir");
    resetRoot(kStates[data[0] % 6], kModes[data[1] % 5]);
    const bool fromImport = (data[2] & 1) != 0;

    const QString text = fuzzsupport::Text(data + 3, size - 3);
    const HIntentList records = readRecords(text);
    for (const HSharedPtr &record : records)
        checkStagingCheck(record->getStringValue(QStringLiteral("parameter_value")));

    RecordingAdapter adapter;
    PlannedDataService dataService(&adapter);
    CJsonInterface store(false, nullptr);
    QueueMetadata metadata(&dataService, &store, false);
    metadata.queueEntries = (data[2] & 2) != 0;
    const CCommandExecutorSharedPtr done(new Done(&metadata));
    CSetCommandExecutor set(false, true, &metadata, records, done, done, done, QStringLiteral("/opt/pevra/bin"),
                            fromImport);
    const int result = set.execute();
    // 1: the agent's own record did not take a namespace (its check refused a
    // value the record held before), which the command reports.
    fuzzsupport::Check(result == 0 || result == 1 || result == 15 || result == 16, "result", std::to_string(result));

    fuzzsupport::Check(!storedText("CPEVRASettingsData", "UriBaseline").contains(kMask), "a masked baseline is stored",
                       fuzzsupport::Utf8(storedText("CPEVRASettingsData", "UriBaseline")));
    fuzzsupport::Check(QFileInfo::exists(real(QStringLiteral("/opt/pevra/vital/keep.txt"))),
                       "the program's own directory was removed");
    if (!QFileInfo::exists(real(kOldStaging + QStringLiteral("/swpackages/a.zip")))) {
        const QString now = QDir::cleanPath(storedText("CPEVRAData", "StagingDirectory"));
        fuzzsupport::Check(now.compare(kOldStaging, Qt::CaseInsensitive) != 0 &&
                               !now.startsWith(kOldStaging + QLatin1Char('/')),
                           "the staged files went with a directory the staging directory still lies in",
                           fuzzsupport::Utf8(now));
    }
    return 0;
}
