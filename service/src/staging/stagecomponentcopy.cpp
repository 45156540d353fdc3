// The component packages of a baseline into the staging directory: by name
// pattern in one pass (copyComponentsToStaging), or the applicable install
// set one package at a time (copyInstallSetToStaging).
#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "engine/install.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "staging/builtinpackagelist.h"
#include "staging/stagecomponentsupport.h"
#include "state/zrtoolssettingsns.h"
#include "zol/norvaadapter.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kConfigurationPattern = QStringLiteral("*_conf");
const QString kAllRpmPattern = QStringLiteral("*.rpm");
const QString kInstallSet = QStringLiteral("InstallSet");
const QString kInstallComponent = QStringLiteral("InstallComponent");
const QString kFileName = QStringLiteral("filename");
const QString kName = QStringLiteral("name");
const QString kActivated = QStringLiteral("Activated");
const int kInstallSetPauseMs = 10000;

bool sameName(const QString &left, const QString &right)
{
    return left.trimmed().compare(right.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

bool stagecomponents::isUsableFileName(const QString &name, const QString &what)
{
    if (CInstall::isPlainFileName(name))
        return true;
    STAGE_LOG(CLogger::Warn, QStringLiteral("Skipping %1 [%2]: not a file name").arg(what, name));
    return false;
}

QStringList stagecomponents::listDirectory(const QString &directory, const QStringList &patterns, bool directories)
{
    QStringList names;
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return names;
    const CNameFilters filters(patterns);
    const CDirectoryHandle::Kind wanted = directories ? CDirectoryHandle::Directory : CDirectoryHandle::File;
    for (const CDirectoryHandle::Entry &entry : handle.entries()) {
        if (entry.kind == wanted && !CDirectoryHandle::isHidden(entry.name) && filters.matches(entry.name))
            names << entry.name;
    }
    return names;
}

QString stagecomponents::configurationDirectoryName(const QString &fileName)
{
    return QString(fileName).remove(QStringLiteral(".rpm"), Qt::CaseInsensitive) + QStringLiteral("_conf");
}

int CStageCommandExecutor::copyComponentsToStaging(const QString &source, const QString &staging,
                                                   HIntentList &installSet,
                                                   const QStringList &selfDiscoveryComponents, bool directDeploy,
                                                   bool newManagerBuild, bool &noComponents)
{
    QStringList patterns;
    if (!directDeploy) {
        if (!selfDiscoveryComponents.isEmpty()) {
            for (const QString &name : selfDiscoveryComponents) {
                if (stagecomponents::isUsableFileName(name, QStringLiteral("self discovery component")))
                    patterns << name;
            }
        } else {
            patterns << kAllRpmPattern;
            if (!newManagerBuild)
                patterns << CBuiltInPackageList::names();
        }
    } else {
        CZRToolsSettingsNS settings;
        QString etag;
        if (!m_adapter || m_adapter->getSettingsNamespace(settings, etag) != 0) {
            // Without the controller's install set nothing is known to be
            // up to date: going on would copy only the bundle description
            // and end Activated, a failure shown as success.
            STAGE_LOG(CLogger::Error,
                                 QStringLiteral("Unable to read the install set from the pevra settings name space"));
            QString state = stagecomponents::STAGE_FAILED;
            return setStageStatus(state, stagecomponents::COPY_FAILED_MESSAGE, FileCopyError, false, NO_ADDITIONAL_MESSAGE);
        }
        const HIntentList entries = settings.getHIntentListValue(kInstallSet);
        installSet.clear();
        if (!entries.isEmpty())
            STAGE_LOG(CLogger::Info,
                                 QStringLiteral("There are %1 components in the install set.").arg(entries.size()));
        for (const HSharedPtr &entry : entries) {
            bool read = false;
            const QString name = entry ? entry->getStringValue(kInstallComponent, &read) : QString();
            if (!read || !stagecomponents::isUsableFileName(name, QStringLiteral("install set component")))
                continue;
            HSharedPtr component(new CHIntent());
            component->setStringValue(kFileName, name);
            component->setStringValue(kName, QString());
            installSet << component;
            if (!patterns.contains(name, Qt::CaseInsensitive))
                patterns << name;
        }
    }

    STAGE_LOG(CLogger::Info, QStringLiteral("dir = :%1").arg(QDir::cleanPath(QDir(source).absolutePath())));
    const QStringList listed = stagecomponents::listDirectory(source, patterns, false);
    // The listing above leaves the bundle descriptions out (unless no
    // pattern limits it); the copy takes them along.
    patterns << stagecomponents::BUNDLE_PATTERN;

    if (listed.isEmpty()) {
        STAGE_LOG(CLogger::Info,
                             QStringLiteral("There are no components in the provided ROVAN. Thus moving the state to activated"));
        QString state = kActivated;
        const int result = setStageStatus(state, stagecomponents::UP_TO_DATE_MESSAGE, Success, true, NO_ADDITIONAL_MESSAGE);
        noComponents = true;
        return result;
    }

    if (!QFileInfo(CSystemPath::resolve(staging)).isDir()) {
        STAGE_LOG(CLogger::Info,
                             QStringLiteral("swpackages directory not present in staging directory...creating it"));
        QString made = staging;
        if (CGlobal::makeDirectoryPath(QDir(QStringLiteral("/")), made))
            STAGE_LOG(CLogger::Info, QStringLiteral("swpackages directory successfully created"));
    }

    int result = Success;
    quint64 requiredBytes = 0;
    if (!checkSpaceForComponentFiles(source, listed, staging, requiredBytes)) {
        QString state = stagecomponents::STAGE_FAILED;
        result = setStageStatus(state, QStringLiteral("Insufficient available disk space to copy the components; Staging Failed"),
                                InsufficientDiskSpace, false, InsufficientDiskSpaceDetail,
                                QStringList{staging, QString::number(requiredBytes)});
    } else {
        const bool copied =
            CGlobal::copyDirectory(source, staging, patterns, false, false, false, QStringList(), STAGING_TIME_LIMIT_MS);
        // The copy stops early once the staging limit has passed; a copy cut
        // short that way is a time-out, whatever the copy answered.
        const bool outOfTime = CGlobal::stagingTimerElapsedMs() > STAGING_TIME_LIMIT_MS;
        if (!copied || outOfTime) {
            STAGE_LOG(CLogger::Error, QStringLiteral("Copying failed"));
            QString state = stagecomponents::STAGE_FAILED;
            if (outOfTime)
                result = setStageStatus(state, QStringLiteral("Components could not be copied in the alloted time for staging"),
                                        StagingTimeOutOccurred, false, NO_ADDITIONAL_MESSAGE);
            else
                result = setStageStatus(state, stagecomponents::COPY_FAILED_MESSAGE, FileCopyError, false, NO_ADDITIONAL_MESSAGE);
        } else {
            if (directDeploy && newManagerBuild) {
                if (copyCompsigFiles(source, staging, listed))
                    STAGE_LOG(CLogger::Info, QStringLiteral("copied the compsig files"));
                else
                    STAGE_LOG(CLogger::Error, QStringLiteral("compsig files copying failed"));
            }
            for (const QString &name : stagecomponents::listDirectory(source, QStringList{kConfigurationPattern}, true)) {
                if (CGlobal::copyDirectory(stagecomponents::joinPath(source, name), stagecomponents::joinPath(staging, name), QStringList(), true, false, false,
                                           QStringList(), 0))
                    STAGE_LOG(CLogger::Info, QStringLiteral("Copied config directory %1").arg(name));
                else
                    STAGE_LOG(CLogger::Warn, QStringLiteral("Unable to copy config directory %1").arg(name));
            }
        }
    }
    STAGE_LOG(CLogger::Info, QStringLiteral("Elapsed time = %1").arg(CGlobal::stagingTimerElapsedMs()));
    return result;
}

int CStageCommandExecutor::copyInstallSetToStaging(HIntentList &installSet, const QString &staging,
                                                   const QString &source, const QString &ownComponentName,
                                                   bool &selfUpdate, bool &ownFound)
{
    // A name that is no bare file name never becomes a path, not even for
    // the size count; nothing of it is staged, so it leaves the set.
    for (const HSharedPtr &entry : HIntentList(installSet)) {
        const QString fileName = entry ? entry->getString(kFileName) : QString();
        if (!stagecomponents::isUsableFileName(fileName, QStringLiteral("install set component")))
            installSet.removeOne(entry);
    }
    // checkSelfUpdateComponent may take an entry out of the run's set while
    // this walks it.
    const HIntentList entries = installSet;
    if (!checkSpaceForComponents(source, installSet, staging))
        return 1;

    int result = 0;
    QStringList stagedNames;
    QString ownName = ownComponentName;
    for (const HSharedPtr &entry : entries) {
        const QString fileName = entry ? entry->getString(kFileName) : QString();
        const QString name = entry ? entry->getString(kName) : QString();
        STAGE_LOG(CLogger::Info, QStringLiteral("\tCopying %1 from %2 to %3 ").arg(fileName, source, staging));
        if (!CGlobal::copyFileWithRetry(stagecomponents::joinPath(source, fileName), stagecomponents::joinPath(staging, fileName), false)) {
            if (name.isEmpty()) {
                const QString message = QStringLiteral("Staging failed %1\n").arg(fileName);
                displayMessage(message, true, true, stagecommand::ShowError, CLogger::NoAudit);
                STAGE_LOG(CLogger::Error, message);
            } else {
                displayMessage(QStringLiteral("Staging failed %1 : %2").arg(fileName, name), true, true, stagecommand::ShowError,
                               CLogger::NoAudit);
            }
            stagedNames.clear();
            result = FileCopyError;
            break;
        }

        const bool isOwn = sameName(fileName, ownName);
        bool kept = false;
        if (selfUpdate && isOwn)
            kept = checkSelfUpdateComponent(selfUpdate, ownName, installSet, staging, ownFound);
        if (isOwn && !kept)
            continue;

        displayMessage(name.isEmpty() ? QStringLiteral("Staging %1").arg(fileName)
                                      : QStringLiteral("Staging %1 : %2").arg(fileName, name),
                       true, true, stagecommand::ShowInformation, CLogger::NoAudit);
        stagedNames << fileName;
        if (copyCompsigFiles(source, staging, QStringList{fileName}))
            STAGE_LOG(CLogger::Info, QStringLiteral("Compsig file is copied successfully"));
        else
            STAGE_LOG(CLogger::Warn, QStringLiteral("Copy of compsig file failed"));
        const QString configuration = stagecomponents::configurationDirectoryName(fileName);
        if (QFileInfo(CSystemPath::resolve(stagecomponents::joinPath(source, configuration))).isDir()) {
            if (CGlobal::copyDirectory(stagecomponents::joinPath(source, configuration), stagecomponents::joinPath(staging, configuration), QStringList(), true,
                                       false, false, QStringList(), 0))
                STAGE_LOG(CLogger::Info, QStringLiteral("Copied config directory %1\n").arg(configuration));
            else
                STAGE_LOG(CLogger::Warn,
                                     QStringLiteral("Unable to copy config directory %1\n").arg(configuration));
        }
    }

    if (!stagedNames.isEmpty())
        setGranularStatus(StageComponent, stagedNames.join(QLatin1Char(',')), false);
    CGlobal::sleepMilliseconds(kInstallSetPauseMs);

    const QStringList bundles = stagecomponents::listDirectory(source, QStringList{stagecomponents::BUNDLE_PATTERN}, false);
    // The image was checked for a bundle description before; one that has
    // gone since leaves the stage without it, which is a failed copy.
    if (!bundles.isEmpty()
        && CGlobal::copyFileWithRetry(stagecomponents::joinPath(source, bundles.first()), stagecomponents::joinPath(staging, bundles.first()), true)) {
        STAGE_LOG(CLogger::Info,
                             QStringLiteral("Successfully copied %1 file from swpackages to staging directory")
                                 .arg(bundles.first()));
        return result;
    }
    STAGE_LOG(CLogger::Error, QStringLiteral("Could not copy the %1 file from swpackages to staging directory")
                                             .arg(bundles.isEmpty() ? stagecomponents::BUNDLE_PATTERN : bundles.first()));
    return FileCopyError;
}
