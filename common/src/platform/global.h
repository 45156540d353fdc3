#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CLogger;
class QDir;

// The platform utilities: plain static functions without state of their own
// (apart from the process-wide logger and directories). They report by their
// result and never throw: bool true for success, or int 0 for success.
class CGlobal
{
public:
    virtual ~CGlobal() = default;
    // Never instantiated.
    virtual void utilityClassOnly() = 0;

    // --- Child processes -------------------------------------------------
    // Direct runs from an argument vector; the start may take 30 s, the
    // finish the given time-out (-1: none). On a time-out the child and its
    // process group are killed and reaped, the call returns false and the
    // outputs keep their previous values. Outputs are trimmed of white space.
    static bool runProcess(const QString &workingDirectory, const QString &program,
                           const QStringList &arguments, QByteArray &standardOutput,
                           int finishTimeoutMs);
    // Standard error merged into standard output; standardError comes back empty.
    static bool runProcessWithOutputs(const QString &workingDirectory, const QString &program,
                                      const QStringList &arguments, QByteArray &standardOutput,
                                      QByteArray &standardError, int finishTimeoutMs);
    static bool runProcessWithExitCode(const QString &workingDirectory, const QString &program,
                                       const QStringList &arguments, QByteArray &standardOutput,
                                       QByteArray &standardError, int &exitCode,
                                       int finishTimeoutMs);
    // The update manager's run: inputData and a line feed on its standard
    // input, and TRELM_ROOT (newNaming) or ZRTRELM_ROOT set to rootPath when
    // rootPath is not empty.
    static bool runZRTRELMProcess(const QString &workingDirectory, const QString &program,
                                  const QStringList &arguments, const QByteArray &inputData,
                                  QByteArray &standardOutput, QByteArray &standardError,
                                  int &exitCode, int finishTimeoutMs, const QString &rootPath,
                                  bool newNaming);
    static bool runProcessWithTerminalType(const QString &workingDirectory, const QString &program,
                                           const QStringList &arguments, int finishTimeoutMs);
    static bool startDetachedProcess(const QString &workingDirectory, const QString &program,
                                     const QStringList &arguments, qint64 &processId);
    // Runs a command line through system(); the shell's exit status, the
    // number of the signal that ended it, or 1.
    static int executeSystemCommand(const QString &commandLine, bool log);
    static bool isProcessAlive(int processId);
    // Through the clock seam.
    static void sleepMilliseconds(int milliseconds);
    // The text as one shell word: unchanged when it holds only characters
    // the shell never interprets, else in single quotes.
    static QString shellQuote(const QString &text);

    // --- Shell commands and small file helpers ---------------------------
    static bool runShellCommand(const QString &commandLine, QByteArray &output);
    static bool runCommandToFile(QString &commandLine, QByteArray &output,
                                 const QString &outputFilePath, bool removeOutputFile);
    static bool copyFileWithRetry(const QString &sourcePath, const QString &targetPath,
                                  bool overwrite);
    static bool removeFile(const QString &path);
    // Replaces the file atomically (temporary file in the same directory,
    // fsync, rename) with the UTF-8 text up to its first NUL; the new file
    // has exactly the given mode. False when any step fails; the old content
    // is then untouched.
    static bool writeStringToFile(const QString &text, const QString &path, uint mode = 0644);
    static bool readFileToString(QString &text, const QString &path);
    static int readFileLines(const QString &path, QStringList &lines);
    static bool writeLinuxServicePidToFile();
    static void deleteLinuxServicePidFile();
    static bool readLinuxServicePidFromFile(int &processId);

    // --- Logging set-up --------------------------------------------------
    static void initializeLogging(const QString &identity);
    static void initializeGlobalLogger(const QString &identity);
    static QString getLogFilePath(const QString &directoryPath, const QString &identity);
    // The process-wide logger ("Global") and the main log file every entry
    // goes to; null and empty until set up.
    static CLogger *globalLogger();
    static QString mainLogFilePath();
    static void deleteGlobalLogger();
    static void closeLogging();
    static bool setLogDirectory(const QString &unused = QString());
    static bool setTempDirectory(const QString &unused = QString());
    static QString logDirectoryPath();
    static QString tempDirectoryPath();
    static void printToConsole(const QString &message, bool lineEnd = true);

    // --- Directories, file contents, versions and run flags --------------
    // Paths are system paths (behind the root prefix) unless said otherwise.
    // The host's temporary path, "/tmp".
    static bool getTempPath(QString &path);
    static bool getTempDirectoryPath(QString &path);
    static bool setInstallDirectory();
    static QString installDirectoryPath();
    // Creates path with every missing level: a relative path below the
    // directory, an absolute one exactly where it says. A path equal to the
    // directory's own absolute path becomes "." (the directory itself). True
    // when the path is a directory afterwards. The working directory of the
    // process is never changed.
    static bool makeDirectoryPath(const QDir &directory, QString &path);
    // Both refuse "", "/", relative paths, paths with "..", paths of fewer
    // than two levels and a symbolic link in place of the directory; below
    // it, links are removed as links and never followed.
    static bool removeDirectoryRecursively(const QString &path);
    static bool recreateDirectory(const QString &path);
    // "/tmp/ZRTRELM"; both namings use the same place.
    static bool removeZRTRELMTempDirectory(bool newNaming);
    // Files are never overwritten and never read or written through a
    // symbolic link; links inside the source are not copied. The exclusion
    // list and the time-out (ms, against the staging timer; 0 or less for
    // none) apply to the top directory only.
    static bool copyDirectory(const QString &sourceDirectory, const QString &targetDirectory,
                              const QStringList &nameFilters, bool recursive, bool makeExecutable,
                              bool removeSource, const QStringList &exclusionList, int timeoutMs);
    static void getDirectorySize(const QString &directory, const QStringList &nameFilters, qint64 &total);
    // The staging command's stopwatch, read by copyDirectory; 0 until started.
    static void restartStagingTimer();
    static qint64 stagingTimerElapsedMs();
    // Back to "not started" (tests).
    static void resetStagingTimer();
    // The whole file in a buffer of length + 1 bytes ending in 0, released
    // by the caller with free(); 0 on success, 1 (buffer and length
    // untouched) on failure or for an empty file.
    static int readFileContents(const QString &path, char *&buffer, int &length);
    static QString getLastPathComponent(const QString &path);
    // Removes the first opening and the last closing marker when the text
    // holds both in that order, then the white space at both ends; true when
    // text remains.
    static bool stripEnclosingMarkers(QString &text, const QString &opening, const QString &closing);
    static QString stripEnclosingMarkersCopy(QString text, const QString &opening, const QString &closing);
    static int findSingleVmexeFile(const QString &directory, QString &fileName);
    static bool closeStandardFds();
    // The directory of the running executable (a real path, not behind the
    // root prefix); setApplicationDirectoryPath replaces it (tests; empty
    // restores the real one).
    static QString applicationDirectoryPath();
    static void setApplicationDirectoryPath(const QString &path);
    // The executable's directory followed by "/../", cleaned: the real path
    // that holds the version directories.
    static QString installationRootPath();
    // 6_9_0_0 beside the executable's directory: 0 when it is there
    // afterwards, 1 otherwise.
    static int createVersionBackupDirectory();
    static int initializeDatabaseAndLog();

    static bool isVersionNewerThanCurrent(const QString &version);
    static bool isVersionSameAsCurrent(const QString &version);
    // 77 (TRELMDebrandedVersion) when a build file of the staging directory
    // names a build above 799, else 78 (TRELMPreviousVersion).
    static int readTRELMVersion(const QString &stagingDirectory, QStringList &buildNumbers);
    static int getMessageIdForEvent(int code, QString &messageId);
    // Set from the very start of the process (before any static object is
    // built); the entry point recomputes it first thing.
    static bool isNewGenerationController();
    static void setNewGenerationController(bool on);
    static bool isServiceMode();
    static void setServiceMode(bool on);
    // What the installed package build was last found to be, so the package
    // tool is asked once: true with the answer in newer when cached.
    static bool componentBuildCache(bool &newer);
    static void setComponentBuildCache(bool newer);
    static void resetComponentBuildCache();
};
