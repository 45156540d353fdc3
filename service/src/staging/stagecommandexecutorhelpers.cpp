// What the stage's phases share: the one road by which an outcome is
// recorded, the decision whether the baseline updates the agent itself,
// the signature-file copy, the free-space checks and the removal of what
// the update manager found inapplicable.
#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "staging/stagecommandexecutorlog.h"

#include <QDir>
#include <QFileInfo>

using namespace stagecommand;

namespace {

const QString kFileName = QStringLiteral("filename");
const QString kComponentFileName = QStringLiteral("ComponentFileName");
const QString kOwnPackageMarker = QStringLiteral("pevra");
const QString kOwnVersionStart = QStringLiteral("pevra-");
const QString kOwnVersionEnd = QStringLiteral(".linux");

QString joined(const QString &directory, const QString &name)
{
    return directory + QLatin1Char('/') + name;
}

// The names of directory's entries (files and folders, "." and ".."
// left out) that match the patterns, in the order the listing gives.
QStringList matchingEntries(const QString &directory, const QStringList &patterns, QDir::Filters kinds)
{
    const CNameFilters filters(patterns);
    QStringList names;
    const QStringList entries =
        QDir(CSystemPath::resolve(directory)).entryList(kinds | QDir::NoDotAndDotDot | QDir::Hidden,
                                                        QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : entries)
        if (filters.matches(entry))
            names << entry;
    return names;
}

QString fileNameOf(const HSharedPtr &record)
{
    return record ? record->getStringValue(kFileName) : QString();
}

// A name that the agent may join to the staging directory and delete: one
// entry of that directory, never a way out of it.
bool isPlainEntryName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// ---- the stage result ----

int CStageCommandExecutor::setStageStatus(QString &state, const QString &message, int code, bool failedDependency,
                                          int additionalCode, const QStringList &additionalArguments,
                                          const QString &managerMessageId)
{
    MessageCodeList ids;
    MessageArgumentLists argumentLists;
    // The failure as the stage saw it, before a waiting schedule takes the
    // request over.
    const QString outcome = state;

    if (m_metadataInterface->isScheduleActive() && state != QLatin1String("Activated") &&
        sameText(m_metadataInterface->scheduleStatusToString(), "Waiting")) {
        if (sameText(m_metadataInterface->getScheduleOptions(), "StageImmediatelyAndRetryAtDeployTime") &&
            sameText(state, "StageFailed")) {
            ids << RetryStageAtScheduleTime;
            // Its own empty list always: the argument lists pair with the
            // codes by position, so without it the next code's arguments
            // would be read as this one's.
            argumentLists << QStringList();
        }
        state = QStringLiteral("Scheduled");
    }

    if (m_hasFailedDependencies && sameText(outcome, "StageFailed")) {
        QString names;
        for (const HSharedPtr &component : m_failedDependencyComponents)
            if (component)
                names += QLatin1Char(',') + component->getStringValue(kComponentFileName);
        ids << FailedDependencyComponent;
        argumentLists << QStringList{names};
    }

    if (additionalCode != NO_ADDITIONAL_MESSAGE) {
        ids << MessageCode(additionalCode);
        argumentLists << additionalArguments;
    }

    const int written = setStatusFromReturnCode(state, code, ids, failedDependency, argumentLists, managerMessageId);
    if (written != 0)
        return written;
    showMessage(message);
    return code;
}

// ---- the agent's own package ----

bool CStageCommandExecutor::isPevraComponentNewer(const QString &directory, QString &fileName, bool &ownComponent)
{
    const QString path = joined(directory, fileName);
    fileName = fileName.toLower();
    ownComponent = false;
    QString version;
    if (fileName.contains(kOwnPackageMarker)) {
        ownComponent = true;
        const int start = fileName.indexOf(kOwnVersionStart);
        const int end = start < 0 ? -1 : fileName.indexOf(kOwnVersionEnd, start + kOwnVersionStart.size());
        if (end >= 0)
            version = fileName.mid(start + kOwnVersionStart.size(), end - start - kOwnVersionStart.size());
    }
    STAGE_LOG(CLogger::Info, QStringLiteral("product version is %1").arg(version));
    const bool newer = !version.isEmpty() && (CGlobal::isVersionNewerThanCurrent(version) ||
                                              (CGlobal::isVersionSameAsCurrent(version) &&
                                               CGlobal::isComponentBuildNewerThanInstalled(path)));
    if (newer)
        STAGE_LOG(CLogger::Info, QStringLiteral("Available PEVRA component is %1").arg(fileName));
    return newer;
}

bool CStageCommandExecutor::findPevraComponent(const HIntentList &installSet, const QString &directory,
                                               QString &ownName)
{
    for (const HSharedPtr &record : installSet) {
        const QString fileName = fileNameOf(record);
        if (fileName.isEmpty())
            continue;
        QString lowered = fileName;
        bool ownComponent = false;
        const bool newer = isPevraComponentNewer(directory, lowered, ownComponent);
        if (ownComponent) {
            ownName = fileName;
            return newer;
        }
    }
    return false;
}

bool CStageCommandExecutor::checkSelfUpdateComponent(bool &selfUpdate, QString &ownName, HIntentList &installSet,
                                                     const QString &directory, bool &ownFound)
{
    if (ownName.isEmpty()) {
        if (findPevraComponent(installSet, directory, ownName))
            return true;
        ownFound = false;
        STAGE_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Unable to find the higher version of pevra component in the staging directory\n"),
                        CLogger::RunAudit);
    } else {
        QString lowered = ownName;
        bool ownComponent = false;
        if (isPevraComponentNewer(directory, lowered, ownComponent))
            return true;
    }

    selfUpdate = false;
    m_metadataInterface->setBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"), false);
    if (!ownName.isEmpty()) {
        // The name comes from the manager's report or the controller: it
        // may only ever name a file of the staging directory itself.
        if (!isPlainEntryName(ownName))
            STAGE_LOG(CLogger::Warn, QStringLiteral("Not deleting PEVRA component %1: not a file name").arg(ownName));
        else if (!CGlobal::removeFile(joined(directory, ownName)))
            STAGE_LOG(CLogger::Info, QStringLiteral("Unable to delete PEVRA component %1").arg(ownName));
    }
    for (int i = 0; i < installSet.size(); ++i) {
        if (fileNameOf(installSet.at(i)).compare(ownName, Qt::CaseInsensitive) == 0) {
            installSet.removeAt(i);
            break;
        }
    }
    return false;
}

// ---- signature files ----

bool CStageCommandExecutor::copyCompsigFiles(const QString &source, const QString &target,
                                             const QStringList &fileNames)
{
    QStringList patterns;
    for (QString name : fileNames)
        patterns << name.replace(QLatin1String(".rpm"), QLatin1String("*.compsig"));
    if (matchingEntries(source, patterns, QDir::Files).isEmpty()) {
        STAGE_LOG(CLogger::Info, QStringLiteral("No components have compsig files"));
        return true;
    }
    return CGlobal::copyDirectory(source, target, patterns, false, false, false, QStringList(), 0);
}

// ---- free space ----

bool CStageCommandExecutor::checkSpaceForComponentFiles(const QString &source, const QStringList &fileNames,
                                                        const QString &target, quint64 &requiredBytes)
{
    quint64 freeBytes = 0;
    if (!CGlobal::getFreeDiskSpace(target, freeBytes))
        return true;
    quint64 total = 0;
    for (const QString &name : fileNames) {
        const QFileInfo file(CSystemPath::resolve(joined(source, name)));
        if (file.exists())
            total += quint64(file.size());
    }
    // Twice the packages: the manager unpacks them beside themselves.
    if (freeBytes >= 2 * total)
        return true;
    requiredBytes = 2 * total;
    STAGE_LOG(CLogger::Info, QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"));
    return false;
}

bool CStageCommandExecutor::checkSpaceForComponents(const QString &source, const HIntentList &installSet,
                                                    const QString &target)
{
    QStringList fileNames;
    for (const HSharedPtr &record : installSet)
        fileNames << fileNameOf(record);
    quint64 requiredBytes = 0;
    return checkSpaceForComponentFiles(source, fileNames, target, requiredBytes);
}

// ---- inapplicable components ----

int CStageCommandExecutor::deleteInapplicableComponents(const QString &directory, const HIntentList &installSet)
{
    QStringList keepPatterns;
    for (const HSharedPtr &record : installSet) {
        const QString fileName = fileNameOf(record);
        const int suffix = fileName.endsWith(QLatin1String(".scexe"), Qt::CaseInsensitive) ? 6 : 4;
        keepPatterns << fileName.left(qMax(0, fileName.size() - suffix)) + QLatin1Char('*');
    }
    const QDir::Filters kinds = QDir::Files | QDir::Dirs | QDir::System;
    const QStringList keep = matchingEntries(directory, keepPatterns, kinds);
    const QStringList candidates = matchingEntries(
        directory, {QStringLiteral("*.rpm"), QStringLiteral("*.scexe"), QStringLiteral("*.compsig"), QStringLiteral("*_conf")},
        kinds);

    int result = 0;
    for (const QString &name : candidates) {
        if (keep.contains(name, Qt::CaseInsensitive))
            continue;
        const QString path = joined(directory, name);
        // The entry itself says what it is (a directory of its own, not a
        // link to one); the staging directory's own path may hold "_conf".
        const QFileInfo entry(CSystemPath::resolve(path));
        if (entry.isDir() && !entry.isSymLink()) {
            if (!CGlobal::removeDirectoryTree(path)) {
                STAGE_LOG(CLogger::Info, QStringLiteral("Unable to delete folder %1").arg(path));
                result = 1;
            }
        } else if (!CGlobal::removeFile(path)) {
            STAGE_LOG(CLogger::Info, QStringLiteral("Unable to delete component %1").arg(path));
            result = 1;
        }
    }
    return result;
}
