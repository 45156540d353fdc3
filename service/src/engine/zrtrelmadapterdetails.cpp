// The reports the manager leaves on the host after a run: the error code in
// its execution details, the outcome of a deploy in its install details,
// and the node status the program keeps of that outcome.
#include "engine/zrtrelmadapter.h"

#include "constants/dataservice.h"
#include "engine/executiondetailsfiles.h"
#include "engine/inventorymembers.h"
#include "engine/zrtrelmadapterlog.h"
#include "engine/zrtrelmconstants.h"
#include "hintent/hintent.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

using zrtrelmadapter::childRecords;
using zrtrelmadapter::childText;
using zrtrelmadapter::joinPath;

namespace {

// Elements of the execution details.
const QString STARTUP_ERROR = QStringLiteral("startuperror");
const QString ERROR_REPORT = QStringLiteral("errorreport");
const QString ERROR_CODE = QStringLiteral("errorcode");
const QString NODE_RESULTS = QStringLiteral("noderesults");
const QString NODE = QStringLiteral("node");
const QString NODE_NAME = QStringLiteral("name");
const QString NODE_ERROR = QStringLiteral("error");
const QString NODE_ERROR_CODE = QStringLiteral("code");
const QString LOCAL_NODE = QStringLiteral("localhost");

// Elements of the install details; the others share the record's names.
const QString NODE_RETURN_CODE = QStringLiteral("NodeReturnCode");
const QString COMPONENT_RESULTS = QStringLiteral("ComponentResults");
const QString COMPONENT = QStringLiteral("Component");

const QString DIRECT_DEPLOY = QStringLiteral("DirectDeploy");
const QString OPERATION_REQUESTOR = QStringLiteral("OperationRequestor");
const QString FLEET_REQUESTOR = QStringLiteral("Fenlow");

const int REPORT_MISSING = 1;
const int REBOOT_REQUIRED_RESULT = 3;

HSharedPtr nestedRecord(const HSharedPtr &record, const QString &name)
{
    bool ok = false;
    const HSharedPtr nested = record->getHIntentValue(name, &ok);
    return ok ? nested : HSharedPtr();
}

// A per-type count of the record; one the record lacks counts nothing,
// where its missing-value mark would make the total a large negative number.
int countOf(const CHIntent &record, const QString &name)
{
    bool ok = false;
    const int count = record.getInt(name, &ok);
    return ok ? count : 0;
}

void copyFlag(const HSharedPtr &report, CHIntent &record, const QString &name)
{
    record.setBoolValue(name, report->getBoolValue(name));
}

} // namespace

QString CZRTRELMAdapter::readExecutionDetails()
{
    QString code;
    const QList<CExecutionDetailsFiles::Entry> files = CExecutionDetailsFiles::list();
    if (files.isEmpty())
        return code;
    const QString path = files.first().path;
    if (CDirectoryHandle::kindOfPath(CSystemPath::resolve(path)) != CDirectoryHandle::File) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TRELM_Execution_Details xml file does not exists.\n"));
        return code;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("TRELM_Execution_Details xml %1 exists.\n").arg(path));
    const HSharedPtr report = CHIntent::loadFromXmlFile(path);
    if (!report) {
        ZRTRELM_ADAPTER_LOG(CLogger::Warn,
                            QStringLiteral("Error in reading the file or the file  %1 is not xml formatted file.\n").arg(path));
        return code;
    }
    if (report->getBoolValue(STARTUP_ERROR)) {
        const HSharedPtr errorReport = nestedRecord(report, ERROR_REPORT);
        if (!errorReport) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("<errorreport> element does not exist in file %1").arg(path));
            return code;
        }
        return childText(errorReport, ERROR_CODE);
    }
    const HSharedPtr nodeResults = nestedRecord(report, NODE_RESULTS);
    if (!nodeResults) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("<noderesults> element does not exist in file %1").arg(path));
        return code;
    }
    // Every localhost node is visited: the last one with an error decides.
    for (const HSharedPtr &node : childRecords(nodeResults, NODE)) {
        if (childText(node, NODE_NAME).compare(LOCAL_NODE, Qt::CaseInsensitive) != 0)
            continue;
        const HSharedPtr error = nestedRecord(node, NODE_ERROR);
        if (!error) {
            ZRTRELM_ADAPTER_LOG(CLogger::Info,
                                QStringLiteral("<error> element does not exist in file %1 for localhost node.").arg(path));
            continue;
        }
        code = childText(error, NODE_ERROR_CODE);
    }
    return code;
}

bool CZRTRELMAdapter::removeExecutionDetailsFiles()
{
    // Entries of any kind: one that cannot be removed (a directory under
    // the name) is a failure to report, not a thing to pass over.
    CDirectoryHandle directory;
    if (!directory.open(CSystemPath::resolve(TRELM_LOG_DIRECTORY), true))
        return false;
    const CNameFilters filters(QStringList{TRELM_EXECUTION_DETAILS_PATTERN});
    bool failed = false;
    for (const CDirectoryHandle::Entry &entry : directory.entries()) {
        if (filters.matches(entry.name) && !CGlobal::removeFile(joinPath(TRELM_LOG_DIRECTORY, entry.name)))
            failed = true;
    }
    return failed;
}

int CZRTRELMAdapter::updateDeployResults(CHIntent &systemInventory)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In CZRTRELMAdapter::updateDeployResults():%1\n").arg(QString()));
    const QString path = getInstallDetailsFilePath(m_newLayout);
    if (CDirectoryHandle::kindOfPath(CSystemPath::resolve(path)) != CDirectoryHandle::File) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("The %1 file does not exists.\n").arg(path));
        return REPORT_MISSING;
    }
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Reading the report xml file %1\n").arg(path));
    const HSharedPtr report = CHIntent::loadFromXmlFile(path);
    if (!report) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Error in reading the file %1\n").arg(path));
        return REPORT_MISSING;
    }

    copyFlag(report, systemInventory, IS_INSTALLER_SUCCESS);
    copyFlag(report, systemInventory, HAS_OMITTED_COMPONENTS_MEMBER);
    const int nodeReturnCode = report->getInt(NODE_RETURN_CODE);
    const QString nodeStatus = convertToNORVANodeStatus(nodeReturnCode);
    const int result = validateCommandResponse(nodeReturnCode);
    systemInventory.setBoolValue(REBOOT_REQUIRED_AFTER_DEPLOY, result == REBOOT_REQUIRED_RESULT);
    systemInventory.setStringValue(NODE_STATUS, nodeStatus);
    systemInventory.setIntValue(COMPONENT_COUNT, report->getInt(COMPONENT_COUNT));

    // An empty section reads as an empty text, not as a record: it is
    // there all the same, with no component in it.
    if (!report->hasMember(COMPONENT_RESULTS)) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("ComponentResults section is empty in file %1").arg(path));
        return result;
    }
    const HIntentList components = childRecords(nestedRecord(report, COMPONENT_RESULTS), COMPONENT);
    if (components.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("No components found in %1\n").arg(path));
    } else if (!settingFlag(SETTINGS_NS, DIRECT_DEPLOY)
               && settingText(PROVIDER_NAME, OPERATION_REQUESTOR).compare(FLEET_REQUESTOR, Qt::CaseInsensitive) != 0) {
        mergeDeploymentResults(components, systemInventory);
    } else {
        // Nothing of this deploy was staged here: the results are the
        // inventory, and no staged count applies.
        createDeploymentInventory(components, systemInventory);
        copyFlag(report, systemInventory, HAS_FAILED_DEPENDENCIES_MEMBER);
        systemInventory.setIntValue(FIRMWARE_COUNT, 0);
        systemInventory.setIntValue(SOFTWARE_AND_DRIVER_COUNT, 0);
    }
    systemInventory.setIntValue(COMPONENT_COUNT, countOf(systemInventory, FIRMWARE_COUNT)
                                                     + countOf(systemInventory, SOFTWARE_AND_DRIVER_COUNT));
    return result;
}

QString CZRTRELMAdapter::convertToNORVANodeStatus(int nodeReturnCode)
{
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In CZRTRELMAdapter::convertToNORVANodeStatus():%1\n").arg(QString()));
    switch (nodeReturnCode) {
    case -4:
    case 252:
        return QStringLiteral("CommandFailed");
    case -3:
    case 253:
        return QStringLiteral("FailedToRunComponent");
    case -2:
    case 254:
        return QStringLiteral("BadParameter");
    case -1:
    case 255:
        return QStringLiteral("GeneralFailure");
    case 0:
        return QStringLiteral("Success");
    case 1:
        return QStringLiteral("SuccessRebootRequired");
    case 3:
        return QStringLiteral("UptoDate");
    default:
        return QStringLiteral("Unknown");
    }
}
