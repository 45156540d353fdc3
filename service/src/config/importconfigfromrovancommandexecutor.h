#pragma once
#include "commands/commandexecutor.h"
#include "config/settingsfilereader.h"
#include "dataservice/pevrametadatainterface.h"
#include "hintent/hintent.h"

#include <QString>
#include <QStringList>

class CNORVAAdapter;
class CNORVAInterface;

// IMPORTCONFIGFROMROVAN: while the program installs a new version of itself
// (IsSelfUpdate set, RequestStatus Installing), applies through its SET
// executor the settings file the baseline's service-pack image carries for
// it: the image (UriBaseline) is inserted once as the controller's virtual
// DVD, the file is "pevra_cfg.dat" in the first, by lower-cased name, of the
// package folder's "zrpevra-1.0.1-*.linux.x86_64_conf" directories, and
// the image is ejected again on every path after a good mount.
//
// Run without an operator: its messages reach the log only, except the SET
// rule's text for a refused value, which is printed as well. An image
// without the file, or with one that does not read, changes nothing and
// answers 0; a failed mount answers the mounter's code (29 when the
// controller's virtual media is busy), a SET run its own result.
class CImportConfigFromROVANCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CImportConfigFromROVANCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                          CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                          const HIntentList &parameters, const CCommandExecutorSharedPtr &setExecutor);
    ~CImportConfigFromROVANCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    // The first package folder, in mount-point order, "packages" before
    // "zr/swpackages" on each; empty when none is a directory.
    static QString findPackageFolder(const QStringList &mountPoints);
    // The settings file below the package folder, or empty when no
    // directory there matches the folder pattern.
    static QString findSettingsFile(const QString &packageFolder);

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const HIntentList &parameters() const { return m_parameters; }
    const CCommandExecutorSharedPtr &setExecutor() const { return m_setExecutor; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    // The steps between a good mount and the dismount; the command's result.
    int applyFromImage(const QStringList &mountPoints);

    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    CPEVRAMetadataInterface m_metadataCopy;
    CSettingsFileReader m_reader;
};
