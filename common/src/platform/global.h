#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CLogger;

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
};
