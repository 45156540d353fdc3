#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class CNORVAAdapter;
class CNORVAInterface;

// CONFIGURE: applies the BIOS and local-storage configuration the manager
// asks for, in the QUESSA mode only. With "stage" it brings the
// configuration floppy's signatures and keys to the host; otherwise it runs
// the due tasks of the requested kinds by Order, each from its signed
// script in the controller's BLOB store. execute answers 0 or 1.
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

    // --- The configuration floppy (configurefloppy.cpp) -----------------
    // The floppy image the manager names carries the scripts' detached
    // signatures and their signers' keys; staging brings it through the
    // controller's virtual media to a USB mount of the host and copies its
    // files into the signature folder.
    //
    // The first non-empty Properties.BaselineSettings.SourceUri of the
    // task settings (qntasksettings with serversettings, else tasksettings);
    // empty when there is none or the list cannot be read.
    QString getFloppyUri();
    // 1 when there is no http(s) ".img" URL; otherwise 0 after the image is
    // inserted, or after the third failed attempt (the mount-path search
    // then decides). Attempts are kFloppyMountAttempts, kFloppyRetryWaitMs
    // apart on the clock seam.
    int mountFloppyImage();
    // The USB mount point holding one of floppySignatureFileNames() at its
    // top level, after mountFloppyImage answered 0; empty otherwise.
    QString mountFloppyAndGetPath();
    // The signature folder made anew, then the mount path's top-level
    // regular files copied into it, each with the owner-execute bit; true
    // when the source exists and every file was copied.
    bool copySignatureFiles(const QString &mountPath);
    // Ejects the floppy slot's image: 0 ejected, anything else failed.
    int ejectFloppyImage();

    // The names by which the floppy's mount point is recognised.
    static QStringList floppySignatureFileNames();
    // "tasksettings", or "qntasksettings" for the manager's task settings.
    QString taskSettingsNamespace() const;

    static constexpr const char *kFloppyMediaType = "Floppy";
    static constexpr const char *kSignatureFolder = "/opt/pevra/signature_files/";
    static constexpr int kFloppyMountAttempts = 3;
    static constexpr int kFloppyRetryWaitMs = 60000;
    // --- end of the configuration floppy --------------------------------

    // --- The precondition, the two modes and the task runs ------------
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
    // --- end of the modes and task runs ----------------------------------

protected:
    // One BLOB-store command line through the adapter; its listing, if any,
    // in response. Tests stand in for the controller here.
    virtual int runBlobCommand(const QString &arguments, QByteArray &response);

private:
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
