// The readers of host-tool reports (df, rpm, esxcli, ps), staged package
// names and the kernel's CD-ROM lines, on arbitrary text. Each reader gets
// the whole input; the answers must keep their own promises.
#include "platform/hostreportparser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Aborting makes libFuzzer report the input as a crash and keep it; unlike assert, this still
// works when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString text = QString::fromUtf8(bytes);

    // The 7 is a marker: a refused report must leave it in place.
    quint64 blocks = 7;
    if (CHostReportParser::freeBlocksFromDfReport(bytes, blocks)) {
        const quint64 bytesFree = CHostReportParser::bytesFromBlocks(blocks);
        // Three blocks must give 3072. The largest quint64 is accepted as well; being odd, it can
        // never be a multiple of 1024.
        check(bytesFree == std::numeric_limits<quint64>::max() || bytesFree == blocks * 1024);
    } else {
        check(blocks == 7);
    }

    const QString versionAndBuild = CHostReportParser::packageVersionAndBuild(text);
    check(!versionAndBuild.contains(QLatin1Char('/')));
    check(text.contains(QStringLiteral("pevra-")) || versionAndBuild.isEmpty());
    // The answer is dropped here; the call only has to survive whatever the previous reader
    // returned, an empty text included.
    CHostReportParser::buildOfVersionAndBuild(versionAndBuild);
    check(!CHostReportParser::versionOfVersionAndBuild(versionAndBuild).contains(QLatin1Char('-')));

    QString installedVersion;
    int installedBuild = 0;
    CHostReportParser::installedVersionAndBuild(bytes, installedVersion, installedBuild);
    check(!installedVersion.contains(QLatin1Char('\n')));
    int major = 0;
    int minor = 0;
    if (CHostReportParser::rpmMajorAndMinor(bytes, major, minor))
        check(bytes.contains('.'));
    CHostReportParser::isMaintenanceModeDisabled(text);
    CHostReportParser::uptimeMicroseconds(text);

    // If the report is refused, this marker also goes to hostMajorVersion below, which then gets a
    // text without digits.
    QString version = QStringLiteral("unchanged");
    if (CHostReportParser::osVersionFromReport(bytes, version))
        check(version == version.trimmed());
    else
        check(version == QStringLiteral("unchanged"));
    CHostReportParser::hostMajorVersion(version);

    // Splitting keeps empty parts, so even an empty input runs the loop once, with an empty line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        CHostReportParser::lineNamesProcess(line, QStringLiteral("trelm_service_x64"));
        // The roles are swapped: the input is now the process name, possibly empty or full of
        // punctuation.
        CHostReportParser::lineNamesProcess(QStringLiteral("/scratch/a.b trelm"), line);
        const CHostReportParser::ProgramProcessKind kind = CHostReportParser::programProcessKind(line.simplified());
        // Simplifying only trims and shortens runs of whitespace, so a word found in the
        // simplified line is in the raw line too.
        check(kind == CHostReportParser::NotProgramProcess || line.contains(QStringLiteral("pevra"), Qt::CaseInsensitive));
        QStringList names{QStringLiteral("previous")};
        if (CHostReportParser::driveNamesFromInfoLine(line, names)) {
            check(!names.isEmpty());
            // Both tests are needed: "sr0 sr1" equals its simplified form, and only the search for
            // a space rejects it.
            for (const QString &name : names)
                check(name == name.simplified() && !name.contains(QLatin1Char(' ')));
        } else {
            check(names == QStringList{QStringLiteral("previous")});
        }
        CHostReportParser::isVirtualDvdRom(line, line);
    }
    return 0;
}
