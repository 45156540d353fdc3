/*
 * Cuts tool output and package names into fields and turns them into numbers, versions or
 * yes-or-no answers. The methods share no state and can be called in any order, though some feed
 * others: the text from packageVersionAndBuild is what the two VersionAndBuild splitters take, and
 * hostMajorVersion relies on integerPart. Where a method returns false for a missing field, its
 * output argument is left untouched; numbers that cannot be read mostly become 0 without a
 * failure.
 */
#include "platform/hostreportparser.h"

#include "platform/hostqueryconstants.h"

#include <QRegularExpression>

#include <limits>

namespace {

// Counted from 0, after the file system, its size and the used blocks.
constexpr int DF_AVAILABLE_FIELD = 3;
constexpr int HOST_VERSION_DIGITS = 3;

} // namespace

bool CHostReportParser::freeBlocksFromDfReport(const QByteArray &report, quint64 &freeBlocks)
{
    const QList<QByteArray> lines = report.split('\n');
    if (lines.size() < 2)
        return false;
    // The columns are padded with runs of blanks, which would give empty fields and shift the
    // index. "/dev/sda1  1000  400  600  40% /" yields 600 at index 3.
    const QList<QByteArray> fields = lines.at(1).simplified().split(' ');
    if (fields.size() <= DF_AVAILABLE_FIELD || fields.at(DF_AVAILABLE_FIELD).isEmpty())
        return false;
    bool number = false;
    const quint64 value = fields.at(DF_AVAILABLE_FIELD).toULongLong(&number);
    freeBlocks = number ? value : 0;
    return true;
}

quint64 CHostReportParser::bytesFromBlocks(quint64 blocks)
{
    constexpr quint64 blockSize = 1024;
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    // Checked by division before multiplying, because the product would wrap: 2^54 blocks times
    // 1024 is 2^64, which would come out as 0.
    return blocks > largest / blockSize ? largest : blocks * blockSize;
}

QString CHostReportParser::packageVersionAndBuild(const QString &packagePath)
{
    // The directories go first, so a "pevra-" in a folder name is not taken for the package's.
    const QString fileName = packagePath.section(QLatin1Char('/'), -1);
    return fileName.section(PACKAGE_NAME_MARKER, 1, 1).section(PACKAGE_PLATFORM_MARKER, 0, 0);
}

int CHostReportParser::buildOfVersionAndBuild(const QString &versionAndBuild)
{
    return versionAndBuild.section(QLatin1Char('-'), 1, 1).toInt();
}

QString CHostReportParser::versionOfVersionAndBuild(const QString &versionAndBuild)
{
    return versionAndBuild.section(QLatin1Char('-'), 0, 0);
}

void CHostReportParser::installedVersionAndBuild(const QByteArray &rpmOutput, QString &version, int &build)
{
    const QStringList lines = QString::fromUtf8(rpmOutput).split(QLatin1Char('\n'));
    version = lines.value(0);
    // value() gives an empty text for a missing line, so no size check is needed. The cut at "."
    // matters because toInt rejects a text such as "123.el8" as a whole; cut, it gives 123.
    build = lines.value(1).section(QLatin1Char('.'), 0, 0).toInt();
}

bool CHostReportParser::rpmMajorAndMinor(const QByteArray &rpmOutput, int &major, int &minor)
{
    const QList<QByteArray> parts = rpmOutput.split('.');
    if (parts.size() < 2)
        return false;
    major = parts.at(0).toInt();
    minor = parts.at(1).toInt();
    return true;
}

bool CHostReportParser::isRpmVersionSupported(int major, int minor)
{
    // Major and minor are compared as separate whole numbers, so 4.4 is below 4.12 although it is
    // the larger decimal.
    return major > 4 || (major == 4 && minor >= 12);
}

bool CHostReportParser::isMaintenanceModeDisabled(const QString &report)
{
    // An empty report gives false as well, so false does not prove that the mode is on.
    return report.contains(MAINTENANCE_MODE_DISABLED, Qt::CaseInsensitive);
}

qint64 CHostReportParser::uptimeMicroseconds(const QString &report)
{
    return report.simplified().toLongLong();
}

bool CHostReportParser::osVersionFromReport(const QByteArray &report, QString &version)
{
    const QStringList lines = QString::fromUtf8(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() <= 2)
        return false;
    // With empty lines dropped, index 1 is the second line that has text: "   Version: 7.0.3"
    // splits at the colon and trims to "7.0.3".
    const QStringList parts = lines.at(1).split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    version = parts.at(1).trimmed();
    return true;
}

int CHostReportParser::hostMajorVersion(const QString &version)
{
    // The whole "7.0.3" is no number and would give 0; its first three characters, "7.0", read as
    // 7.
    return integerPart(version.left(HOST_VERSION_DIGITS));
}

int CHostReportParser::integerPart(const QString &text)
{
    const double number = text.toDouble();
    // Converting a double that no int can hold is undefined, so the range is checked first. The
    // negated form also catches nan, for which both comparisons are false; the margin of 1.0
    // admits values like 2147483647.5, which truncate into range.
    if (!(number > std::numeric_limits<int>::min() - 1.0 && number < std::numeric_limits<int>::max() + 1.0))
        return 0;
    return static_cast<int>(number);
}

bool CHostReportParser::lineNamesProcess(const QString &line, const QString &name)
{
    // The name is a process name, never a pattern of its own.
    const QRegularExpression expression(QRegularExpression::escape(name) + QStringLiteral("($|\\s)"));
    // Only the end of the name is bounded: "/opt/x/pevra -a" names "pevra", while "pevra-tool"
    // does not.
    return expression.match(line).hasMatch();
}

CHostReportParser::ProgramProcessKind CHostReportParser::programProcessKind(const QString &line)
{
    // The last occurrence skips the program's directory: "/opt/pevra/pevra /svc" leaves "pevra
    // /svc". The search ignores case, but the comparisons below do not, so "PEVRA /svc" is no
    // program process.
    const int at = line.lastIndexOf(PROGRAM_PACKAGE_NAME, -1, Qt::CaseInsensitive);
    if (at < 0)
        return NotProgramProcess;
    const QString tail = line.mid(at).trimmed();
    const QStringList bySlash = tail.split(QLatin1Char('/'));
    if (bySlash.size() > 1) {
        const bool service = bySlash.at(0).trimmed() == PROGRAM_PACKAGE_NAME && bySlash.at(1).trimmed() == SERVICE_SWITCH;
        return service ? ServiceProcess : NotProgramProcess;
    }
    const QStringList byDash = tail.split(QLatin1Char('-'));
    if (byDash.size() > 1 && byDash.at(0).trimmed() == PROGRAM_PACKAGE_NAME)
        return CommandProcess;
    return NotProgramProcess;
}

bool CHostReportParser::driveNamesFromInfoLine(const QString &line, QStringList &names)
{
    if (!line.startsWith(CDROM_DRIVE_NAME_LABEL, Qt::CaseInsensitive))
        return false;
    // A line "drive name:", tabs, "sr1", a tab and "sr0" gives "sr1" and "sr0", as simplified()
    // turns the tabs into single blanks.
    names = line.section(QLatin1Char(':'), 1).simplified().split(QLatin1Char(' '));
    return true;
}

bool CHostReportParser::isVirtualDvdRom(const QString &vendor, const QString &model)
{
    // Surrounding blanks count as a difference, so both texts have to come in trimmed.
    return VIRTUAL_DVD_VENDORS.contains(vendor) && model == VIRTUAL_DVD_MODEL;
}
