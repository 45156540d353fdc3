#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the host tools print (df, rpm, esxcli, ps), the names of staged
// packages and the kernel's CD-ROM and block-device files, reduced to the
// values the host queries answer. Pure functions: no tool runs, no file is
// read, nothing is logged, so any text can be handed in.
class CHostReportParser
{
public:
    // Free 1024-byte blocks: the fourth field of the second line of
    // "df -P". False when the report has no such field; a field that is
    // not an unsigned decimal number gives 0.
    static bool freeBlocksFromDfReport(const QByteArray &report, quint64 &freeBlocks);
    // Blocks times 1024, stopping at the largest 64-bit count.
    static quint64 bytesFromBlocks(quint64 blocks);

    // The version and build of a package file name, the text between the
    // first "pevra-" and the following ".linux" of the last path part:
    // "6.9.0-123" for ".../pevra-6.9.0-123.linux.x86_64.rpm"; empty without
    // "pevra-".
    static QString packageVersionAndBuild(const QString &packagePath);
    // The part between the first and any second "-", as a decimal number
    // (0 when it is none).
    static int buildOfVersionAndBuild(const QString &versionAndBuild);
    // The part before the first "-".
    static QString versionOfVersionAndBuild(const QString &versionAndBuild);
    // rpm's answer to the version-line-feed-release query: the first line
    // is the version, the release's part before its first "." the build
    // (0 when there is no second line or it is not a number).
    static void installedVersionAndBuild(const QByteArray &rpmOutput, QString &version, int &build);
    // "4.18.0": false when the text has fewer than two "."-separated parts.
    static bool rpmMajorAndMinor(const QByteArray &rpmOutput, int &major, int &minor);
    static bool isRpmVersionSupported(int major, int minor);

    static bool isMaintenanceModeDisabled(const QString &report);
    // Microseconds since boot: the report, white space simplified, as a
    // decimal 64-bit number (0 when it is none).
    static qint64 uptimeMicroseconds(const QString &report);
    // The Version line's value of "esxcli system version get": the second
    // non-empty line's text after its first ":", trimmed. False for a
    // report of two lines or fewer, or a second line without ":".
    static bool osVersionFromReport(const QByteArray &report, QString &version);
    // The integer part of the version's first three characters read as a
    // number: 7 for "7.0.3", 6 for "6.7.0", 0 for none.
    static int hostMajorVersion(const QString &version);
    // The integer part of text read as a number; 0 for none, and for what
    // reads as a number no int holds ("inf", "nan", "9e9").
    static int integerPart(const QString &text);

    // Whether a line of a process listing names the process: the name
    // followed by the end of the line or white space, anywhere in the line.
    static bool lineNamesProcess(const QString &line, const QString &name);
    enum ProgramProcessKind { NotProgramProcess, ServiceProcess, CommandProcess };
    // A line of "ps -f" for the program: a service when the text from the
    // last "pevra" on reads "pevra /svc", a command when it reads
    // "pevra -<switch>".
    static ProgramProcessKind programProcessKind(const QString &line);

    // A line of the CD-ROM information file: the drive names after its
    // "drive name:" label (letter case ignored), split at single blanks
    // after simplifying (so a label with nothing after it gives one empty
    // name). False for any other line.
    static bool driveNamesFromInfoLine(const QString &line, QStringList &names);
    // The controller's virtual DVD-ROM: its vendor and model exactly.
    static bool isVirtualDvdRom(const QString &vendor, const QString &model);
};
