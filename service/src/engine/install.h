#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class CEsxcliOutputParser;

// The agent's own installer of single update components (the controller
// task-queue executor owns one): it unpacks a downloaded component archive
// to its installable payload, installs that with esxcli or runs it, and
// turns the outcome into a result, a message ID and a log text. Around that:
// the result of an exit status, the removal of an installed component, the
// component update log that firmware packages append to, the per-component
// log of a queued component, and the check whether a payload would lower
// the installed version of its component.
//
// Every command is one shell line: words taken from a path, a file name or
// a task parameter are quoted as one shell word each, and paths are system
// paths (behind the root prefix). The operations return 96 when a component
// cannot be run or its outcome cannot be read. Calls on one object must not
// overlap; the firmware runs change the process's working directory while
// they run.
class CInstall
{
public:
    enum VersionSlot { InstalledVersionSlot = 0, PayloadVersionSlot = 1 };
    // What a payload is, by the ending of its name.
    enum ComponentKind {
        // "*_VMw.zip": applied with esxcli, then its Execute_Component runs.
        FirmwareComponentZip,
        // "*.vmexe64" or "*.vmexe": run directly.
        FirmwarePackage,
        // Any other zip: applied with esxcli as a software component.
        BundleZip,
    };
    // The answer of an operation that could not run the component or read
    // its outcome.
    static constexpr int NOT_JUDGED = 96;
    static constexpr int VERSION_FIELD_COUNT = 5;
    static constexpr int VERSION_SLOT_COUNT = 2;

    CInstall();
    virtual ~CInstall();
    CInstall(const CInstall &) = delete;
    CInstall &operator=(const CInstall &) = delete;

    // Installs the component archive fileName (a plain file name) that the
    // controller's task put into location: finds the payload, removes an
    // installed newer version of a bundle's component first, tries once
    // more after exit status 6 or 7, writes logText, messageId and an audit
    // entry, and removes the archive and all it unpacked. 96 when the name
    // is not a plain file name (then nothing is touched) or no payload is
    // found (logText and messageId then stay as they are); otherwise what
    // the last kind operation returned. selfUpdate, executorText and
    // executorValue are the task-queue executor's and not used here.
    int deployComponent(const QString &location, const QString &fileName, const QStringList &parameters,
                        bool selfUpdate, QString &logText, QString &messageId, QString &executorText,
                        int executorValue, qint64 componentSizeBytes);
    // The kind of a payload by its name, blanks around it ignored, letter
    // case ignored.
    static ComponentKind componentKind(const QString &payloadFileName);
    // A name of one file in a folder: not empty, ".", "..", and without
    // "/" or NUL.
    static bool isPlainFileName(const QString &name);

    // Unpacks the archive fileName in location (and zips inside it, three
    // levels at most) and finds the installable payload; true with fileName
    // and location naming it, false with both as they were. Folders it made
    // stay for the caller to remove.
    bool validateBundleZip(QString &fileName, QString &location);
    // "esxcli software component apply" ("vib install" below major version
    // 7) with the parameters; exitStatus and messageId as esxcli's console
    // output classifies it, consoleOutput that output. 0, or 96 when the
    // output cannot be read or classified, or names no trusted signer. A
    // run that wants a reboot turns off the single-VMware-zip choice of the
    // payload search for the rest of the process.
    int applySoftwareComponent(const QString &location, const QString &fileName, const QStringList &parameters,
                               int &exitStatus, QString &messageId, QString &consoleOutput);
    // Applies a firmware component zip with esxcli (only "--no-sig-check"
    // of the parameters goes there), runs its Execute_Component with the
    // rest (or "-s -f") in its folder under "/opt/Pakto_Component", and
    // removes the component again. The entry's exit status, or 96 when the
    // esxcli step cannot be judged (then the entry does not run).
    int applyFirmwareComponent(const QString &location, const QString &fileName, QStringList parameters,
                               int &exitStatus, QString &messageId);
    // Runs a firmware package in its location with the parameters (less
    // "--no-sig-check"; "-s -f" when there are none), "--tmp=<location>"
    // first for a package above 100 MiB. The package's exit code, or 96
    // when the component update log cannot be prepared (nothing runs).
    int runFirmwarePackage(const QString &location, const QString &fileName, QStringList parameters, int &exitStatus,
                           QString &messageId, qint64 componentSizeBytes);

    // 0, 1 and 2 stay as they are; any other exit status is -1.
    static void toComponentInstallResult(int exitStatus, int &result);

    // Removes an installed component with esxcli ("vib" commands below
    // major version 7), appending esxcli's output to logPath. Failures are
    // only logged: the installation goes on.
    void uninstallComponent(const QString &componentName, const QString &logPath, int esxiMajorVersion);

    // Appends a run header to the component update log (and the source and
    // date for an rpm package); 0, or 1 when the log's folder or the file
    // cannot be made.
    int prepareComponentLog(const QString &sourceName);
    // The text of the latest run in the component update log, behind one
    // run header and without control characters other than tab, line feed,
    // vertical tab, backspace and carriage return; a fixed error text when
    // there is no log. The file is left as it is.
    QString readComponentLog(int returnCode, bool appendReturnCode);
    // Writes text as the log of the component archive fileName (replacing
    // an earlier one) in the log directory's "localhost" folder; 0, or 1
    // when the file cannot be written or the name would leave that folder.
    int openComponentLog(const QString &fileName, const QString &text);

    // Whether the component of the payload file ("Name_1.2.3-4.zip") is
    // installed in a higher version; installedName gets the name esxcli
    // reported (empty when none).
    bool isDowngrade(const QString &payloadFileName, QString &installedName);
    // The installed display version of the payload's component (empty when
    // it cannot be read), and its name as esxcli reported it.
    QString getInstalledComponentVersion(const QString &payloadFileName, QString &componentName);
    // Reads a version text into a slot (the slot's alphanumeric flags are
    // the caller's to clear); false only when the text starts with a blank.
    bool parseVersion(const QString &version, int slot);
    // The installed slot against the payload slot: -1 lower, 0 equal, 1 higher.
    int compareVersions() const;
    // One field of two versions, at least one of them alphanumeric: the
    // leading digits count first, then a numeric field is lower than an
    // alphanumeric one, then the letters after the digits as plain text.
    int compareVersionField(const QString &firstText, int firstNumber, bool firstAlphanumeric,
                            const QString &secondText, int secondNumber, bool secondAlphanumeric) const;
    // The leading digits of the text and the run of non-digits after them.
    QStringList splitVersionField(const QString &text) const;

    // What a slot holds after parseVersion (tests and diagnostics).
    int versionFieldNumber(int slot, int field) const;
    QString versionFieldText(int slot, int field) const;
    bool isVersionFieldAlphanumeric(int slot, int field) const;

private:
    void clearAlphanumericFlags();

    // One installation attempt of the payload's kind.
    int attemptInstallation(ComponentKind kind, const QString &location, const QString &fileName,
                            const QStringList &parameters, qint64 componentSizeBytes, int &exitStatus,
                            QString &messageId, QString &consoleOutput);
    // Removes the archive, its unpack folder and, after a firmware component
    // zip, the components' folder.
    void removeUnpackedComponent(const QString &location, const QString &fileName, bool firmwareComponentZip);
    // The esxcli install step shared by both esxcli kinds: runs the line,
    // reads and classifies the console log. 0 with exitStatus and messageId
    // from the classification (consoleOutput gets the text), or 96.
    int runEsxcliInstall(const QStringList &subcommand, const QString &payloadPath, const QString &consoleLog,
                         const QString &commandLogText, int &exitStatus, QString &messageId, QString &consoleOutput);

    // The integer part of the host version's first three characters; 0
    // when the version cannot be read.
    static int esxiMajorVersion();
    // The path of name inside directory, of the same sort (a system path
    // inside a system path).
    static QString pathInside(const QString &directory, const QString &name);
    // The real path of fileName inside location (fileName unchanged when
    // it is absolute).
    static QString realPathInside(const QString &location, const QString &fileName);
    // The console log of the esxcli kinds: the name without "zip" and with
    // "log", in the log directory (a system path).
    static QString esxcliConsoleLog(const QString &fileName);

    QString m_versionFieldTexts[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT];
    qint32 m_versionFieldNumbers[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT] = {};
    bool m_versionFieldAlphanumeric[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT] = {};
    std::unique_ptr<CEsxcliOutputParser> m_esxcliOutputParser;
};
