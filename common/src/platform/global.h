#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <optional>

class CLogger;
class QDateTime;
class QDir;

// The platform utilities: plain static functions without state of their own
// (apart from the process-wide logger and directories, and a count of the
// files replaced). They report by their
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
    // The same into a directory removeInterruptedWrites sweeps: the
    // directory is held shared (CLockWait) while the temporary file is made,
    // so the clean-up never takes it for a leftover. Only there: any user who
    // can read a directory can hold its lock. False also when the directory
    // stayed locked past the wait's bound or a stop ended the wait.
    static bool writeStringToSweptFile(const QString &text, const QString &path, uint mode);
    // How many files this process has replaced (writeStringToFile) or
    // removed (removeFile) so far, from any thread, counted once the new
    // file is in place or the name gone: a reader that keeps what it read
    // of a file, with the count taken before it read, looks at the file
    // again once this moved.
    static quint64 fileReplacements();
    // Removes from the directory (a system path) the temporary files that
    // writes of files named "*<fileNameSuffix>" left when they were cut
    // short (".<name><suffix>.XXXXXX"), never one a write in progress (in
    // any process or thread) is still making; no other file is touched. The
    // number removed; 0 also when writers kept the directory busy for
    // longer than a moment (the leftovers then wait for the next start).
    static int removeInterruptedWrites(const QString &directory, const QString &fileNameSuffix);
    // The moments of writeStringToFile at which another run could find its
    // temporary file: just made, and written whole but not yet renamed. A
    // test may have the writer call a function of its own there (another
    // run's clean-up, a cut), with the temporary file's real path and the
    // target's system path; null: none.
    enum WriteStep { TemporaryFileMade, TemporaryFileWritten };
    using WriteStepHook = void (*)(WriteStep step, const QByteArray &temporaryPath, const QString &targetPath);
    static void setWriteStepHookForTests(WriteStepHook hook);
    static bool readFileToString(QString &text, const QString &path);
    // The same for a data file shipped beside the executable: the path is a
    // real one (CGlobal::applicationDirectoryPath() and below), never put
    // behind the root prefix.
    static bool readShippedFileToString(QString &text, const QString &realPath);
    // The text those two read from a file holding these bytes.
    static QString textOfFileBytes(const QByteArray &bytes);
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
    // The same refusals; removes what is not hidden (files, then
    // sub-directories) and then the directory. Hidden entries stay, and so
    // does every directory that holds one: the answer is then false, as it
    // is for a missing directory.
    static bool removeDirectoryTree(const QString &path);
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
    // The host reports VMware ESXi "7.0.0": command validation then refuses
    // REGISTER, START and STOP. Written once by the entry point before any
    // command is parsed; false until then.
    static bool isESXi700Host();
    static void setESXi700Host(bool on);
    // What the installed package build was last found to be, so the package
    // tool is asked once: true with the answer in newer when cached.
    static bool componentBuildCache(bool &newer);
    static void setComponentBuildCache(bool newer);
    static void resetComponentBuildCache();

    // --- Encryption and encoding helpers, console, locks, virtual media,
    //     host probes (globalcrypto.cpp, globalconsole.cpp, globallocks.cpp,
    //     globalmounts.cpp, globalprobes.cpp) ------------------------------
    // Lower-case hex, two digits a byte, high nibble first.
    static QByteArray hexEncode(const QByteArray &bytes);
    // Pairs of characters become bytes; a character that is not a hex digit
    // counts as 0 and a final odd character is ignored.
    static QByteArray hexDecode(const QByteArray &text);
    // AES-256-CBC, zero IV, under the first 64 digits of keyText (missing
    // digits count as 0). The plaintext is followed by 1 to 32 zero bytes up
    // to the next multiple of 32 above its length; nothing else is added.
    static bool aes256Encrypt(const QByteArray &plaintext, const QString &keyText, QByteArray &cipherText);
    // Refuses a cipher text whose length is not a non-zero multiple of 32.
    // When the last decrypted byte b is 1 to 31, the last b bytes are dropped.
    static bool aes256Decrypt(const QByteArray &cipherText, const QString &keyText, QByteArray &plaintext);
    // AES-128-CBC, zero IV, under the first 32 digits of keyText: with
    // p = (16 - n mod 16) mod 16, encrypts 16 bytes of value p, the n bytes
    // and p bytes of value p.
    static bool aes128Encrypt(const QByteArray &plaintext, const QString &keyText, QByteArray &cipherText);
    // The hex of aes256Encrypt of the text's UTF-8 bytes (or of its hex
    // decoding when inputIsHex).
    static bool encryptToHex(const QString &text, const QString &keyText, QString &result, bool inputIsHex);
    // aes256Decrypt of the hex text; the result is the plaintext up to its
    // first zero byte as UTF-8, or with hexOutput the hex of every byte left.
    static bool decryptFromHex(const QString &cipherHex, const QString &keyText, QString &result, bool hexOutput);
    // The hex of aes128Encrypt of the text's Latin-1 bytes; 0 or 1.
    static int encryptToHex128(const QString &text, QString &result, const QString &keyText);
    // Strict base64 into a caller's buffer: 0, or -1 when the text is invalid
    // or the buffer too small; the written length then tells the room needed
    // (for encoding: terminating NUL included).
    static int base64EncodeInto(char *buffer, size_t bufferSize, size_t &written, const void *bytes, size_t length);
    static int base64DecodeInto(void *buffer, size_t bufferSize, size_t &written, const char *text, size_t length);
    // The prefix followed by the encoding; absent for an empty input.
    static std::optional<QByteArray> base64EncodeAlloc(const QByteArray &bytes, const QByteArray &prefix = QByteArray());
    // Absent for an invalid text.
    static std::optional<QByteArray> base64DecodeAlloc(const QByteArray &text);
    static int randomNonZeroValue();
    // In-memory obscuring of credentials (the controller library's scheme):
    // the text up to its first NUL; absent for an empty text.
    static std::optional<QByteArray> obscureString(const QByteArray &text);
    // The text again (up to its first NUL), or absent when the obscured text
    // does not decode or fails its check.
    static std::optional<QByteArray> unobscureString(const QByteArray &obscured);

    // UTF-8 of the message and the time before it, "hh:mm:ss:zzz::".
    static void printToConsoleWithTime(const QString &message);
    // Reads one line from standard input (line feed, end of input or a read
    // error ends it; DEL erases), echoing it or not; also when standard input
    // is not a terminal. The prompt is printed as a line of its own.
    static QString readHiddenInput(const QString &prompt, bool echo);
    // Without echo, white space removed at both ends; "Password: " when the
    // prompt is empty.
    static QString readPassword(const QString &prompt = QString());
    static void logHexBytes(const QByteArray &bytes);

    // Platform hooks: on this platform nothing else is detected or released,
    // except a second service of one root.
    static bool isInstallerRunning();
    // Kind 0, the service: takes the root's service lock (an flock on
    // "/var/run/vmware/daemon-pevra-pevra.lock", beside the pid file) and
    // keeps it until releaseServiceInstanceLock or the end of the process;
    // true when another process holds it, or when it cannot be had at all
    // (lockFailure then says why; empty when another process holds it).
    // False when this process holds it already. Any other kind: false, so
    // one-shot commands run beside the service and beside one another.
    static bool isAnotherInstanceRunning(int kind, QString *lockFailure = nullptr);
    // The service lets go of the root right after its pid file has gone,
    // which is after its last write: a start the tools make on seeing the
    // file gone finds the root free and no end still being recorded.
    static void releaseServiceInstanceLock();
    // The holder of the service lock marks its end in the lock file
    // ("stopping" and its pid; the lock, taken again by the next service,
    // clears it), so the control script and the commands tell a service
    // that is ending from one that runs and wait for its end. Safe in a
    // signal handler; nothing once the lock is let go or when it was never
    // taken.
    static void markServiceInstanceStopping();
    static int releaseLockFileForConcurrency(int kind);
    // flock(2) on the descriptor, begun again when a signal cuts the wait
    // short: 0, or -1 with errno (EWOULDBLOCK for a lock another holds).
    static int flockUninterrupted(int descriptor, int operation);
    // An exclusive write lock, held until the process ends, on
    // "ondemand.lock" (kind 1) or "service.lock" in the parent of the
    // executable's directory; 0 when locked, 1 otherwise.
    static int lockFileForConcurrency(int kind);
    // The executable's directory, set by the application object; empty
    // until then.
    static void setExecutableDirectory(const QString &path);
    static QString executableDirectory();

    // Mounts the device at "/media/zrpevravmediaiso" (created first, removed
    // again with its emptied parents when the mount fails); 0 or 1.
    static int mountVirtualMedia(const QString &devicePath);
    // Unmounts it and removes the mount directory with its emptied parents.
    static bool unmountVirtualMedia(const QString &devicePath);
    static int mountIsoImage(const QString &imagePath, const QString &mountDirectory);

    // Whether the host has the controller's driver package ("zol" VIB).
    static bool isZolVibInstalled();
    // Sets the new-generation flag from the host's PCI listing.
    static void detectNewGenerationController();
    // The process-wide new-generation flag: set when the process starts.
    // The server generation ("Vyr10") from the SMBIOS product name; 0 or 1.
    static int readServerGeneration(QString &generation);
    // The text as a log line, the console or a file may show it: the user
    // and password of every "scheme://" address in it (any scheme, any
    // letter case) replaced by the mask, the rest kept. Nothing is logged.
    static QString maskedUriText(const QString &text);
    // The same in place; the masked text is logged when anything changed.
    static void maskUriCredentials(QString &url);
    static QString maskAllUriCredentials(QString text);
    static QString getInstallationGuid();

    // --- Host and process queries, packages, archives and virtual-media
    //     devices (globalhostqueries.cpp, globalpackages.cpp) -------------
    // Host tools run by name through PATH; work files of tools in the
    // host's temporary directory go to a private directory of their own.
    // Free bytes of the file system holding the path ("df -P", run from an
    // argument vector); false, freeBytes unchanged, when df fails.
    static bool getFreeDiskSpace(const QString &path, quint64 &freeBytes);
    // Whether the package file (".../pevra-6.9.0-124.linux...") is this
    // version with a higher build than the installed package. Asks rpm
    // until one comparison succeeds, then answers from the build cache.
    static bool isComponentBuildNewerThanInstalled(const QString &packagePath);
    // rpm 4.12 or later.
    static bool isRpmVersionSupported();
    // Creates the staging directory when missing; true unless esxcli's
    // report, kept there in "pevramaintenancemode.log", says "Disabled".
    static bool isMaintenanceModeEnabled(const QString &stagingDirectory);
    // The boot time (local) from esxcli's uptime, stored whenever the
    // report was read; true when the host has been up for a second or more.
    static bool getSystemUptime(QDateTime &bootTime);
    // "VMware ESXi" and the Version line of "esxcli system version get";
    // false, version unchanged, when the report has no such line.
    static bool getOSVersion(QString &osName, QString &version);
    static bool isProcessListed(const QString &processName);
    static bool isZRTRELMServiceRunning();
    // This program's service and command processes ("ps -fC pevra"); both
    // counts 0 when the listing cannot be read (false).
    static bool countProgramProcesses(int &serviceCount, int &commandCount);
    static bool isServiceProcessRunning();

    // Paths are system paths. 0 when every entry was written below the
    // destination; 1 at the first failure. Entry names that are absolute,
    // hold "..", or are longer than 255 bytes make the whole archive
    // refused before anything is written.
    static int extractZipArchive(const QString &archivePath, const QString &destination);
    // The package (a file name) among the plain files of an unpacked
    // bundle level; level 1 prefers a firmware executable for the host
    // version and a single VMware bundle zip while the flag below is set.
    static int findComponentPackages(const QString &directory, QString &packageName, int level);
    // Process-wide, set at start; the install engine clears it.
    static bool isVmwComponentZipEnabled();
    static void setVmwComponentZipEnabled(bool on);
    // The drive names of "/proc/sys/dev/cdrom/info" (list unchanged when
    // the file has no drive-name line).
    static void countCdromDevices(QStringList &driveNames);
    // 0, and the name turned into "/dev/<name>", when the drive is the
    // controller's virtual DVD-ROM; 1 otherwise.
    static int findVirtualMediaDevice(QString &driveName);
};
