#pragma once
#include "hintent/hintenttypes.h"

#include <QString>
#include <QStringList>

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

    bool hasFailedDependencies() const { return m_hasFailedDependencies; }
    HIntentList getFailedDependencyComponents() const { return m_failedDependencyComponents; }

    // Major and minor of the version read ("8.1"); empty until then, and
    // for a version without a dot.
    QString trelmVersion() const { return m_trelmVersion; }
    bool isNewLayout() const { return m_newLayout; }
    bool isOfflineMode() const { return m_offlineMode; }
    bool hasOmittedComponents() const { return m_hasOmittedComponents; }

private:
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
