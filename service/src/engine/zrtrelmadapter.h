#pragma once
#include "hintent/hintent.h"

#include <QString>
#include <QStringList>

class CNORVAAdapter;
class CPEVRAMetadataInterface;

// The program's handle on one copy of the update manager Trelm that staging
// put into the staging directory: the copy's layout (old names with the
// "zr" prefix, new names without), its version and the version gates, the
// completeness check of its files, the bundle description of the
// service-pack image, and the manager's database journal files.
//
// An executor builds one adapter on its own thread for one command:
// isNewZRTRELMBuild on the staging directory, construction,
// compareZRTRELMFiles (deploy and verify) and getZRTRELMVersion, which comes
// before any run, since the runs depend on the version it reads. The object
// is used on that thread only, except that a run lends the metadata
// interface (not owned) to the progress watcher while the manager runs.
class CZRTRELMAdapter
{
public:
    CZRTRELMAdapter(const QString &stagingDirectory, const QString &sourcePath,
                    CPEVRAMetadataInterface *metadataInterface, bool offlineMode, bool newLayout);
    ~CZRTRELMAdapter();
    CZRTRELMAdapter(const CZRTRELMAdapter &) = delete;
    CZRTRELMAdapter &operator=(const CZRTRELMAdapter &) = delete;

    // Whether the copy in the staging directory has the new layout: a build
    // file "*trelm???_b*.txt" there names a build above 799.
    static bool isNewZRTRELMBuild(const QString &stagingDirectory);
    // How long a deploy run of the manager may take: 6 h, 1 h offline.
    static int deployLimitMs(bool offline);
    // "/var/log/trelm/localhost" (new layout) or "/var/zr/log/localhost".
    static QString getZRTRELMLogDirectory(bool newLayout);
    static QString getInstallDetailsFilePath(bool newLayout);
    // True only when the install-details file is there and could not be
    // removed (nothing to remove is no failure).
    static bool removeInstallDetailsFile(bool newLayout);

    // Runs the manager with "-v" (300000 ms at most) and judges its version:
    // 0 usable, 101 / 46 the program could not be run (new / old layout), 49
    // no version or older than 7.4, 108 a newer-generation controller in a
    // security state other than "Production" with a manager older than 8.1.
    int getZRTRELMVersion();
    // True when the security state cannot be read or is "Production" (any
    // case), else whether the manager version is at least 8.1.
    bool isVersionAllowedForSecurityState();
    // True when a file of the layout's file list is in none of the staging
    // directory, "x64" and "x64/rest" (names compared ignoring case).
    bool compareZRTRELMFiles();
    // The first "bp*.xml" file of the directory (a system path).
    bool findBundleXml(const QString &directory, QString &path);
    // 0 found, 1 not found (logged).
    int isBundleXmlPresent(const QString &directory);
    // The source path's bundle version: the version element's value, then a
    // blank and its revision when it has one; 0 read, 1 not.
    int getBundleVersion(QString &version);
    // Always "/tmp/ZRTRELM/" and true; the flag changes nothing.
    bool getZRTRELMDbPath(bool flag, QString &path);
    // Removes every "*.pdb-wal" and "*.pdb-shm" file in the tree (never
    // through a symbolic link); false when a removal failed.
    bool removeDatabaseJournalFiles(const QString &directory);

    // ---- manager runs (zrtrelmadapterrun.cpp) ----
    // Each run writes its input text, encrypted under a fresh session key,
    // into the staging directory, hands the key text and a line feed to the
    // manager's standard input, follows the run with the progress watcher
    // and turns the exit code into a run result (validateCommandResponse).
    //
    // The Deploy run: its run result (2, 3, 4 completed; 1, 5, 6, 7 failed).
    int install();
    // The inventory dry run, then the combined report in stage mode; a
    // completed run whose report cannot be read answers 5.
    int stage(HIntentList &components, bool &ownComponentFound, QString &ownComponentFile, int timeLimitMs);
    // The check run after activation: 0 nothing left to install, 74 with the
    // components still to install, else 1, 5, 6 or 7.
    int verify(HIntentList &components);
    // The input text after the TPM line, for "Stage", "Deploy" or "Verify".
    QString prepareInputFileContents(const QString &operation);
    // 0, with the key text (the session key's 32 hex digits) filled.
    int encryptInputFile(const QString &text, const QString &filePath, QString &keyText);
    // With an enabled TPM: "-tpmbypass" (7.4), "-ignore_tpm" (7.5) or the
    // line "TPMBYPASS=YES" first in the text.
    void addTpmBypassOption(QStringList &arguments, QString &text);
    void addRunOptions(QStringList &arguments, const QString &filePath, const QString &operation);
    // rootValue, when not empty, goes into the manager's environment as the
    // layout's root variable.
    int runZRTRELM(const QStringList &arguments, int timeLimitMs, const QString &keyText, const QString &rootValue);
    static int validateCommandResponse(int exitCode);

    // ---- the combined report (zrtrelmadapterreport.cpp) ----
    // 0 when one report was found and loaded; 1 for none, more than one or
    // one that cannot be read. verifyMode false is the stage path.
    int readCombinedReport(HIntentList &components, bool &ownComponentFound, QString &ownComponentFile,
                           bool &nothingToInstall, bool verifyMode);
    // Drops the program's own package when it would not raise the
    // installed build.
    void skipOlderOwnComponent(HIntentList &components);
    void collectNeedsInstallNames(bool &nothingToInstall);
    // One inventory entry per component; always succeeds (a missing
    // element reads as empty).
    bool buildComponentInventory(const HIntentList &components, HIntentList &inventory, int &softwareAndDriverCount,
                                 int &firmwareCount, bool &rebootRequired);
    // 0, or 80 when the report named components refused for their signature.
    int getInventoryResults(CHIntent &systemInventory);
    QStringList needsInstallNames() const { return m_needsInstallNames; }
    HIntentList signatureFailedComponents() const { return m_signatureFailedComponents; }

    // ---- deployment and activation results (zrtrelmadapterresults.cpp) ----
    // The install details' component results folded into the staged
    // inventory: matched by file name (a later result of one name wins),
    // the unmatched marked "ComponentNotSelectedForDeploy" unless they are
    // the program's own package. An empty inventory is left as it is.
    void mergeDeploymentResults(const HIntentList &results, CHIntent &systemInventory);
    // A new inventory, one entry per result, for a deploy that staged
    // nothing of its own (a direct deploy, or one the fleet appliance asked
    // for).
    void createDeploymentInventory(const HIntentList &results, CHIntent &systemInventory);
    // 0 when every inventoried component is in the staging directory or on
    // the skip list (names compared ignoring case), else 1.
    int compareComponents(const CHIntent &systemInventory, const QStringList &skipList);
    // Reboot-pending results become "Success" and NodeStatus "Success": 0,
    // or 1 for an empty inventory; with convertAll or in offline mode also
    // 1 when no entry changed.
    int updateActivationResults(CHIntent &systemInventory, bool convertAll);

    // ---- execution and install details (zrtrelmadapterdetails.cpp) ----
    // The manager's error code from the newest execution-details report:
    // errorreport/errorcode after a start-up error, else the code of the
    // last "localhost" node that has an error element; empty when there is
    // none.
    static QString readExecutionDetails();
    // Removes every execution-details file; true when one of them stayed.
    static bool removeExecutionDetailsFiles();
    // The install details of a deploy into the record (in memory only): 1
    // when the report is missing or unreadable, else the run result of its
    // NodeReturnCode as validateCommandResponse gives it.
    int updateDeployResults(CHIntent &systemInventory);
    static QString convertToNORVANodeStatus(int nodeReturnCode);

    // ---- log gathering (zrtrelmadaptergatherlogs.cpp) ----
    // Runs the manager's "gatherlogs.sh" (the staging directory's copy when
    // preferred and present, else the one beside the executable), names
    // its archive "<operation>_<name>" in the script's directory and, with
    // moveToLogDirectory, moves it into "/opt/pevra/tmp/logs", where the six
    // newest archives stay. archivePath (a real path) is set only on
    // success: the script ran to its end and named an archive.
    static bool gatherlogs(const QString &operation, bool preferStagingScript, bool moveToLogDirectory,
                           const QString &stagingDirectory, QString &archivePath, bool programLogs,
                           bool debugLogDirectory);
    // The archive the script's standard output names: the first match of
    // the archive patterns, one file name only (never a "/" or a line
    // break); empty when there is none.
    static QString archiveNameFromOutput(const QByteArray &standardOutput);

    bool hasFailedDependencies() const { return m_hasFailedDependencies; }
    HIntentList getFailedDependencyComponents() const { return m_failedDependencyComponents; }

    // Major and minor of the version read ("8.1"); empty until then, and
    // for a version without a dot.
    QString trelmVersion() const { return m_trelmVersion; }
    bool isNewLayout() const { return m_newLayout; }
    bool isOfflineMode() const { return m_offlineMode; }
    bool hasOmittedComponents() const { return m_hasOmittedComponents; }

private:
    // The REST data service adapter behind the metadata interface; null
    // when there is none.
    CNORVAAdapter *dataServiceAdapter() const;
    // Settings reads through the metadata interface (empty or false
    // without one).
    QString settingText(const QString &key, const QString &member) const;
    bool settingFlag(const QString &key, const QString &member) const;
    // The input file of the operation in the staging directory, the input
    // text and arguments up to the run, encrypted into it.
    QString inputFilePath(const QString &fileName) const;
    void prepareRun(const QString &operation, const QString &filePath, bool tpmStep, QStringList &arguments,
                    QString &keyText);
    void removeEarlierCombinedReports();
    // The stage-mode step of the report: types from inventoryreport and the
    // program's own package among the components.
    void applyInventoryTypes(const HSharedPtr &report, bool &ownComponentFound, QString &ownComponentFile);
    void readReportFlags(const HSharedPtr &report, const QString &path);

    QString m_sourcePath;
    QString m_stagingDirectory;
    QString m_trelmVersion;
    QStringList m_needsInstallNames;
    CPEVRAMetadataInterface *m_metadataInterface;
    HIntentList m_needsInstallComponents;
    HIntentList m_failedDependencyComponents;
    HIntentList m_signatureFailedComponents;
    bool m_hasFailedDependencies;
    bool m_hasOmittedComponents;
    bool m_offlineMode;
    bool m_newLayout;
    QStringList m_trelmFiles;
};
