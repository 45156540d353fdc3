#include "engine/zrtrelmadapter.h"

#include "constants/messagecode.h"
#include "constants/trelminput.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/trelmversion.h"
#include "engine/zrtrelmadapterlog.h"
#include "engine/zrtrelmconstants.h"
#include "hintent/hintent.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QDir>

using zrtrelmadapter::entryNames;
using zrtrelmadapter::joinPath;

namespace {

const int VERSION_READ_LIMIT_MS = 300000;

const QString BUNDLE_MISSING = QStringLiteral("Bundle XML file is not found in this ISO; ISO is not a valid ROVAN");

// The journal removal's walk: sub-directories are entered from the handle
// of their parent, never through a symbolic link.
bool removeJournalsBelow(const CDirectoryHandle &directory, const QString &path, const CNameFilters &journals,
                         int depth)
{
    bool ok = true;
    const QList<CDirectoryHandle::Entry> entries = directory.entries();
    for (const CDirectoryHandle::Entry &entry : entries) {
        // The mode is never touched: a file whose removal fails keeps it.
        if (entry.kind == CDirectoryHandle::File && journals.matches(entry.name)
            && !CGlobal::removeFile(joinPath(path, entry.name)))
            ok = false;
    }
    if (depth >= CDirectoryHandle::MaximumDepth)
        return ok;
    for (const CDirectoryHandle::Entry &entry : entries) {
        if (entry.kind != CDirectoryHandle::Directory)
            continue;
        CDirectoryHandle child;
        if (child.openChild(directory, entry.encodedName)
            && !removeJournalsBelow(child, joinPath(path, entry.name), journals, depth + 1))
            ok = false;
    }
    return ok;
}

} // namespace

// The names of every entry (of any kind) of a directory given as a system
// path; none when it cannot be read.
QStringList zrtrelmadapter::entryNames(const QString &directory)
{
    QStringList names;
    CDirectoryHandle handle;
    if (handle.open(CSystemPath::resolve(directory), true)) {
        for (const CDirectoryHandle::Entry &entry : handle.entries())
            names << entry.name;
    }
    return names;
}

CZRTRELMAdapter::CZRTRELMAdapter(const QString &stagingDirectory, const QString &sourcePath,
                                 CPEVRAMetadataInterface *metadataInterface, bool offlineMode, bool newLayout)
    : m_sourcePath(sourcePath),
      m_stagingDirectory(stagingDirectory),
      m_metadataInterface(metadataInterface),
      m_hasFailedDependencies(false),
      m_hasOmittedComponents(false),
      m_offlineMode(offlineMode),
      m_newLayout(newLayout)
{
    m_trelmFiles << CONFIG_TOOL << (newLayout ? TRELM_BINARY : TRELM_BINARY_OLD) << CONFIG_TOOL_LIBRARY
                 << (newLayout ? TRELM_SERVICE_PROGRAM : TRELM_SERVICE_PROGRAM_OLD) << GATHER_LOGS_SCRIPT;
    if (newLayout)
        m_trelmFiles << TRELM_REST_TOOL << TRELM_REST_TOOL_LIBRARY << TRELM_REDFISH_CONFIGURATION;
}

CZRTRELMAdapter::~CZRTRELMAdapter() = default;

// ---- layout and install details ----

bool CZRTRELMAdapter::isNewZRTRELMBuild(const QString &stagingDirectory)
{
    QStringList buildNumbers;
    return CGlobal::readTRELMVersion(stagingDirectory, buildNumbers) == TRELMDebrandedVersion;
}

QString CZRTRELMAdapter::getZRTRELMLogDirectory(bool newLayout)
{
    return newLayout ? TRELM_HOST_LOG_DIRECTORY : TRELM_HOST_LOG_DIRECTORY_OLD;
}

QString CZRTRELMAdapter::getInstallDetailsFilePath(bool newLayout)
{
    return getZRTRELMLogDirectory(newLayout) + QLatin1Char('/')
           + (newLayout ? TRELM_INSTALL_DETAILS_FILE : TRELM_INSTALL_DETAILS_FILE_OLD);
}

bool CZRTRELMAdapter::removeInstallDetailsFile(bool newLayout)
{
    return !CGlobal::removeFile(getInstallDetailsFilePath(newLayout));
}

// ---- version ----

int CZRTRELMAdapter::getZRTRELMVersion()
{
    const QString directory = CSystemPath::resolve(joinPath(m_stagingDirectory, TRELM_PROGRAM_DIRECTORY));
    const QString program = joinPath(directory, m_newLayout ? TRELM_BINARY : TRELM_BINARY_OLD);
    QByteArray output;
    if (!CGlobal::runProcess(directory, program, QStringList{OPT_VERSION}, output, VERSION_READ_LIMIT_MS))
        return m_newLayout ? TRELMExecutionError : ZRTRELMExecutionError;

    const CTrelmVersion version = CTrelmVersion::fromOutput(output);
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TRELM version : %1").arg(version.text));
    if (!version.majorMinor.isEmpty())
        m_trelmVersion = version.majorMinor;
    if (!version.usable)
        return ZRTRELMVersionMismatch;
    if (CGlobal::isNewGenerationController() && !isVersionAllowedForSecurityState())
        return TRELMVersionMismatchInHighSecurityMode;
    return 0;
}

bool CZRTRELMAdapter::isVersionAllowedForSecurityState()
{
    CNORVAAdapter *adapter = dataServiceAdapter();
    QString state;
    // A state that cannot be read does not hold the update back.
    if (!adapter || adapter->getSecurityState(state) != 0
        || state.compare(PRODUCTION_SECURITY_STATE, Qt::CaseInsensitive) == 0)
        return true;
    return zrtrelmadapter::versionNumber(m_trelmVersion) >= zrtrelmadapter::HIGH_SECURITY_VERSION;
}

CNORVAAdapter *CZRTRELMAdapter::dataServiceAdapter() const
{
    CNORVAInterface *dataService = m_metadataInterface ? m_metadataInterface->getNORVAInterface() : nullptr;
    return dataService ? dataService->getAdapter() : nullptr;
}

// ---- the copy's files ----

bool CZRTRELMAdapter::compareZRTRELMFiles()
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In CZRTRELMAdapter::compareZRTRELMFiles():\n"));
    const QString programs = joinPath(m_stagingDirectory, TRELM_PROGRAM_DIRECTORY);
    const QStringList present = entryNames(m_stagingDirectory) + entryNames(programs)
                                + entryNames(joinPath(programs, TRELM_REST_DIRECTORY));
    for (const QString &file : m_trelmFiles) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TRELM Files : %1\n").arg(file));
        if (!present.contains(file, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- bundle description ----

bool CZRTRELMAdapter::findBundleXml(const QString &directory, QString &path)
{
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return false;
    const CNameFilters filters(QStringList{BUNDLE_DESCRIPTION_PATTERN});
    for (const CDirectoryHandle::Entry &entry : handle.entries()) {
        if (entry.kind == CDirectoryHandle::File && filters.matches(entry.name)) {
            path = joinPath(directory, entry.name);
            return true;
        }
    }
    return false;
}

int CZRTRELMAdapter::isBundleXmlPresent(const QString &directory)
{
    QString path;
    if (findBundleXml(directory, path))
        return 0;
    ZRTRELM_ADAPTER_LOG(CLogger::Error, BUNDLE_MISSING);
    return 1;
}

int CZRTRELMAdapter::getBundleVersion(QString &version)
{
    QString path;
    if (!findBundleXml(m_sourcePath, path)) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, BUNDLE_MISSING);
        return 1;
    }
    const HSharedPtr bundle = CHIntent::loadFromXmlFile(path);
    if (!bundle) {
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("Failed to read the contents of file %1").arg(path));
        return 1;
    }
    bool ok = false;
    const HSharedPtr element = bundle->getHIntentValue(BUNDLE_VERSION_RECORD, &ok);
    if (!ok || !element) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("version field is empty in xml file %1").arg(path));
        return 1;
    }
    const QString revision = element->getStringValue(BUNDLE_VERSION_REVISION);
    version = element->getStringValue(BUNDLE_VERSION_VALUE);
    if (!revision.isEmpty())
        version += QLatin1Char(' ') + revision;
    ZRTRELM_ADAPTER_LOG_AUDIT(CLogger::Info,
                              QStringLiteral("Bundle XML file is : %1 and ROVAN version is : %2").arg(path, version),
                              CLogger::RunAudit);
    return 0;
}

// ---- the manager's database ----

bool CZRTRELMAdapter::getZRTRELMDbPath(bool, QString &path)
{
    path = TRELM_DATABASE_DIRECTORY;
    return true;
}

bool CZRTRELMAdapter::removeDatabaseJournalFiles(const QString &directory)
{
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return true;
    return removeJournalsBelow(handle, directory, CNameFilters(QStringList{TRELM_DATABASE_WAL_PATTERN, TRELM_DATABASE_SHM_PATTERN}),
                               0);
}
