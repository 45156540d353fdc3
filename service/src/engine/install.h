#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class CEsxcliOutputParser;

// The agent's own installer of single update components (the controller
// task-queue executor owns one): the result of an exit status, the removal
// of an installed component, the component update log that firmware
// packages append to, the per-component log of a queued component, and the
// check whether a payload would lower the installed version of its
// component. Calls on one object must not overlap.
class CInstall
{
public:
    enum VersionSlot { InstalledVersionSlot = 0, PayloadVersionSlot = 1 };
    static constexpr int VERSION_FIELD_COUNT = 5;
    static constexpr int VERSION_SLOT_COUNT = 2;

    CInstall();
    virtual ~CInstall();
    CInstall(const CInstall &) = delete;
    CInstall &operator=(const CInstall &) = delete;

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

    QString m_versionFieldTexts[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT];
    qint32 m_versionFieldNumbers[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT] = {};
    bool m_versionFieldAlphanumeric[VERSION_FIELD_COUNT][VERSION_SLOT_COUNT] = {};
    std::unique_ptr<CEsxcliOutputParser> m_esxcliOutputParser;
};
