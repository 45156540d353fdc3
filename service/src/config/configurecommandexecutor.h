#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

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

private:
    HIntentList m_parameters;
    CNORVAInterface *m_dataService;
    CNORVAAdapter *m_adapter;
    bool m_quessaFlag;
    bool m_serverSettingsRequested;
};
