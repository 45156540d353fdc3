#include "taskqueue/zolqueuedupdateexecutor.h"

#include "platform/global.h"
#include "taskqueue/zoltaskqueueaccessor.h"

CZOLQueuedUpdateExecutor::CZOLQueuedUpdateExecutor(bool isAutoMode, bool isSilent,
                                                   CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
                                                   const CCommandExecutorSharedPtr &clearStagingExecutor,
                                                   const CCommandExecutorSharedPtr &rebootExecutor,
                                                   const CSecurityUtilitySharedPtr &securityUtility, bool rebootAllowed,
                                                   bool quessaFlag, const QString &returnCode)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_clearStagingExecutor(clearStagingExecutor), m_rebootExecutor(rebootExecutor),
      m_accessor(new CZOLTaskQueueAccessor(adapter)), m_rebootAllowed(rebootAllowed), m_quessaFlag(quessaFlag),
      m_returnCode(returnCode), m_itemUpdate(new CHIntent()), m_securityUtility(securityUtility)
{
}

CZOLQueuedUpdateExecutor::~CZOLQueuedUpdateExecutor() = default;

int CZOLQueuedUpdateExecutor::execute()
{
    return 1;
}

bool CZOLQueuedUpdateExecutor::hostBootTime(QDateTime &bootTime)
{
    return CGlobal::getSystemUptime(bootTime);
}

bool CZOLQueuedUpdateExecutor::isUpdateManagerServiceRunning()
{
    return CGlobal::isZRTRELMServiceRunning();
}

int CZOLQueuedUpdateExecutor::deployQueuedComponent(const QString &location, const QString &fileName,
                                                    const QStringList &parameters, bool selfUpdate, QString &logText,
                                                    QString &messageId, int timeoutMs, qint64 componentSizeBytes)
{
    QString processId;
    return m_install.deployComponent(location, fileName, parameters, selfUpdate, logText, messageId, processId,
                                     timeoutMs, componentSizeBytes);
}

int CZOLQueuedUpdateExecutor::writeComponentLog(const QString &fileName, const QString &text)
{
    return m_install.openComponentLog(fileName, text);
}

QString CZOLQueuedUpdateExecutor::readInstallLog()
{
    return m_install.readComponentLog(0, false);
}
