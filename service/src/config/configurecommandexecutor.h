#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CNORVAAdapter;
class CNORVAInterface;

// CONFIGURE: applies the server settings the manager asks for.
// Until its own work is built, execute does nothing and answers 1.
class CConfigureCommandExecutor : public CCommandExecutor
{
public:
    CConfigureCommandExecutor(bool isAutoMode, bool isSilent, const HIntentList &parameters,
                              CPEVRAMetadataInterface *metadataInterface, CNORVAInterface *dataService,
                              CNORVAAdapter *adapter, bool quessaFlag, bool serverSettingsRequested);
    ~CConfigureCommandExecutor() override;

    int execute() override;

    const HIntentList &parameters() const { return m_parameters; }
    CNORVAInterface *dataService() const { return m_dataService; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool serverSettingsRequested() const { return m_serverSettingsRequested; }

    // ---- the precondition, the two modes and the task runs ----
    // Refuses outside the QUESSA mode; records the options (only ever set)
    // from the parameters, and answers whether any is set.
    bool isCommandAllowed() override;
    bool biosOption() const { return m_biosOption; }
    bool localStorageOption() const { return m_localStorageOption; }
    bool stageOption() const { return m_stageOption; }
    // Brings the configuration floppy's signatures and keys to the host.
    int runStagingMode();
    // Reads the task list and runs the tasks of the enabled kinds by Order;
    // 1 when there is none or one failed, else 0.
    int runTaskMode();
    const HIntentList &taskList() const { return m_taskList; }

    // One task by its position in the task list: 0 when it ran well or was
    // not due (TaskState not Pending), 1 otherwise.
    int processTask(int index);
    int runTaskScript(const HSharedPtr &properties, int index);

    // The scripts' staging place and their copies from the BLOB store.
    // Paths are system paths, the staging folder ends with "/".
    QString getConfigureStagingPath() const;
    QString copyFileFromBlob(const QString &key, const QString &stagingFolder);
    // Joins the copied chunks (sorted as text) into the script of the type:
    // 0 done (a single chunk is left as it is), 1 failed.
    int aggregateChunkFiles(const QString &type, const QString &stagingFolder, const QStringList &files);
    // 0 when the script's detached signature verifies against the keys of
    // the signature folder, and against nothing else; 1 otherwise.
    int verifyScriptSignature(const QString &stagingFolder, const QString &fileName);

    // TaskResults of the task := (messageId, state: 0 Activated, 1 Running,
    // other Failed); the whole list is written back whatever the index.
    void updateTaskState(int index, const QString &messageId, int state);
    static QString getMessageIdForExitCode(int exitCode, const QString &type);
    // A BLOB namespace named by a task may go into a BLOB command line only
    // when it is one word of these characters.
    static bool isSafeBlobNamespace(const QString &nameSpace);

protected:
    // One BLOB-store command line through the adapter; its listing, if any,
    // in response. Tests stand in for the controller here.
    virtual int runBlobCommand(const QString &arguments, QByteArray &response);

private:
    QString taskSettingsNamespace() const;

    bool m_biosOption = false;
    bool m_localStorageOption = false;
    bool m_stageOption = false;
    HIntentList m_taskList;

private:
    HIntentList m_parameters;
    CNORVAInterface *m_dataService;
    CNORVAAdapter *m_adapter;
    bool m_quessaFlag;
    bool m_serverSettingsRequested;
};
