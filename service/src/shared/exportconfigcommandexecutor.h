#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

#include <QSharedPointer>
#include <QString>

class CSettingsFileWriter;

// EXPORTCONFIG, and the settings backups the program writes itself: writes
// the settings into the settings file named by the FILENAME entry (the
// default name beside the executable without one) and shows them as a
// listing.
//
// backup: built by the backup builder; its console output is off anyway.
// selfUpdate: a full backup, which also carries the internal state (request,
// self-update state, baseline, verify mode and the like) and exports the
// local system inventory into the staging directory. The internal state is
// also due for an operator's export while a self-update is in progress.
//
// Every value is read through the metadata interface and written as read;
// the export writes nothing back. Result: 0 when the whole file was written,
// 1 otherwise (an earlier file of that name is then left as it was). The
// inventory export never changes the result.
class CExportConfigCommandExecutor : public CCommandExecutor
{
public:
    CExportConfigCommandExecutor(bool isAutoMode, bool isSilent, bool backup,
                                 CPEVRAMetadataInterface *metadataInterface, const HIntentList &parameters,
                                 bool selfUpdate);
    ~CExportConfigCommandExecutor() override;

    // The export that writes a settings backup, never to the console:
    // "backup_cfg.dat" (exactly) goes to "/opt/pevra/vital/backup_cfg.dat",
    // any other name into the log directory as given ("../" leads out of it).
    // The SET executor, the deploy and the start-up's provider migration all
    // write their backups through this one builder.
    static QSharedPointer<CExportConfigCommandExecutor>
    createBackupExportExecutor(bool isAutoMode, bool backup, const QString &fileName,
                               CPEVRAMetadataInterface *metadataInterface, bool selfUpdate);

    int execute() override;
    // EXPORTCONFIG runs in every update state.
    bool isCommandAllowed() override;

    // The FORCE and OPTIONALCOMPONENTS values: the set flags' words joined
    // by ",", "None" with none set, empty when the record cannot be read.
    QString getForceOptions();
    QString getOptionalComponents();
    // ACTION, REBOOTMESSAGE and REBOOTDELAY into the file and their lines
    // into the listing; nothing when the record cannot be read.
    void appendRebootOptions(CSettingsFileWriter &file, QString &listing);
    // "<executable's directory>/PevraConfiguration_dd-MM-yyyy_hh-mm-ss.dat".
    QString getDefaultFileName();
    // 0 when ExportedSystemInventoryData.json was written into the staging
    // directory, 1 otherwise.
    int exportSystemInventory();

    // One line of the listing: the label filled with "." and the value with
    // blanks, each to 50 characters.
    static QString listingLine(const QString &label, const QString &value);

    bool backup() const { return m_backup; }
    const HIntentList &parameters() const { return m_parameters; }
    bool selfUpdate() const { return m_selfUpdate; }

private:
    QString chosenFileName();
    // Entries 1 to 12: the state a full backup carries.
    void appendInternalState(CSettingsFileWriter &file, bool isSelfUpdate);
    // Whether the service version is at least 2.6, logging its parts.
    bool serviceVersionHasSubOperations();
    // The words of the flags of a nested Settings record that read true.
    QString flagWords(const char *recordName, const char *const (*words)[2], int count, const char *failure);
    void appendEntry(CSettingsFileWriter &file, QString &listing, const char *key, const char *label,
                     const QString &value);

    bool m_backup;
    bool m_selfUpdate;
    HIntentList m_parameters;
};
