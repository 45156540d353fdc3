#pragma once
#include "commands/commandexecutor.h"

#include <QString>

class CNORVAAdapter;
class CNORVAInterface;

// DEPLOYFINISH, and the finishing step of the recovery: concludes a deploy that
// the program's own update interrupted, with the update's return code.
// Until its own work is built, execute does nothing and answers 1.
class CInstallFinishCommandExecutor : public CCommandExecutor
{
public:
    CInstallFinishCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                  CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                  const CCommandExecutorSharedPtr &rebootExecutor,
                                  const CCommandExecutorSharedPtr &registerExecutor,
                                  const CCommandExecutorSharedPtr &verifyExecutor,
                                  const CCommandExecutorSharedPtr &registerProviderExecutor,
                                  const CCommandExecutorSharedPtr &installExecutor, const QString &returnCode,
                                  bool finishCommand, bool secondFlag, bool thirdFlag);
    ~CInstallFinishCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &verifyExecutor() const { return m_verifyExecutor; }
    const CCommandExecutorSharedPtr &registerProviderExecutor() const { return m_registerProviderExecutor; }
    const CCommandExecutorSharedPtr &installExecutor() const { return m_installExecutor; }
    const QString &returnCode() const { return m_returnCode; }
    bool finishCommand() const { return m_finishCommand; }
    bool secondFlag() const { return m_secondFlag; }
    bool thirdFlag() const { return m_thirdFlag; }

private:
    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    CCommandExecutorSharedPtr m_rebootExecutor;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_verifyExecutor;
    CCommandExecutorSharedPtr m_registerProviderExecutor;
    CCommandExecutorSharedPtr m_installExecutor;
    QString m_returnCode;
    bool m_finishCommand;
    bool m_secondFlag;
    bool m_thirdFlag;
};
