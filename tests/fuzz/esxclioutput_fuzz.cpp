// esxcli's console output and its component query come from another
// program. Any text is read as both kinds of output and as a query answer;
// the results must keep the reader's promises, and texts built from what
// was read must read back the same.
#include "fuzzsupport.h"

#include "engine/esxclioutputparser.h"

#include <QSet>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

namespace {

QString headerOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.left(trimmed.indexOf(QLatin1Char('\n'))).simplified();
}

void checkInstallResult(const QString &text)
{
    CEsxcliOutputParser parser;
    Check(parser.parseConsoleOutput(text, CEsxcliOutputParser::InstallResultOutput) == 0, "type 0 is always read");
    int code = -99;
    QString name;
    Check(parser.getResult(code, name) == 0, "a parse answers");
    const QString header = headerOf(text);
    switch (code) {
    case 0:
    case 2:
        Check(name == QStringLiteral("Success"), "completed without reboot", Utf8(name));
        break;
    case 1:
        Check(name == QStringLiteral("SystemResetRequired"), "reboot", Utf8(name));
        break;
    case 3:
        Check(name == QStringLiteral("UpdateFailed") && header == QStringLiteral("[ComponentDowngradeError]"),
              "downgrade only from its header", Utf8(header));
        break;
    case 6:
        Check(name == QStringLiteral("UpdateDependencyFailure") && header == QStringLiteral("[DependencyError]"),
              "dependency only from its header", Utf8(header));
        break;
    case 7:
        Check(name == QStringLiteral("UpdateFailed"), "unrecognised", Utf8(name));
        break;
    case 100:
        Check(name == QStringLiteral("UpdateInvalidFile") && header == QStringLiteral("[InstallationError]"),
              "untrusted signer only from its header", Utf8(header));
        break;
    default:
        Check(false, "code outside the classification", std::to_string(code));
    }

    // A downgrade header stays until reset, then 3 is an up-to-date package.
    QString exitName;
    parser.setResultFromExitCode(3, exitName);
    Check((exitName == QStringLiteral("UpdateFailed"))
              == (header.compare(QStringLiteral("[ComponentDowngradeError]"), Qt::CaseInsensitive) == 0),
          "3 fails only after a downgrade header");
    parser.reset();
    Check(parser.getResult(code, name) == 1, "no answer after reset");
    parser.setResultFromExitCode(3, exitName);
    Check(exitName == QStringLiteral("AlreadyUpToDate"), "3 after reset");
}

void checkExitStatus(const QString &text)
{
    CEsxcliOutputParser parser;
    Check(parser.parseConsoleOutput(text, CEsxcliOutputParser::ExitStatusOutput) == 0, "type 1 is always read");
    int code = -99;
    QString name;
    Check(parser.getResult(code, name) == 0, "a parse answers");
    Check(code >= 0, "a status is never negative", std::to_string(code));
    Check(name == CEsxcliOutputParser::resultTextForExitCode(code), "the table names the status", Utf8(name));
    const QString line = QStringLiteral("Exit Status: ") + QString::number(code);
    Check(code == 7 || text.contains(QStringLiteral("Exit Status: ")), "a status needs its line", std::to_string(code));

    // The status read back from a line of its own.
    CEsxcliOutputParser again;
    again.parseConsoleOutput(line, CEsxcliOutputParser::ExitStatusOutput);
    int reread = -99;
    again.getResult(reread, name);
    Check(reread == code, "exit status round trip", std::to_string(code));
}

// A text without line feeds, equals signs or surrounding blanks, as a
// query answer's value can be.
bool isPlainValue(const QString &value)
{
    return !value.isEmpty() && !value.contains(QLatin1Char('=')) && !value.contains(QLatin1Char('\n'));
}

void checkComponentDetails(const QString &text)
{
    const CEsxcliOutputParser parser;
    QString name = QStringLiteral("unset");
    const QString version = parser.getComponentNameAndVersion(text, name);
    Check(!version.contains(QLatin1Char('=')) && !version.contains(QLatin1Char('\n')), "one value", Utf8(version));
    if (name != QStringLiteral("unset"))
        Check(isPlainValue(name) && !version.isEmpty(), "a name only with a version", Utf8(name));

    // The first two lines as a name and a version, written as esxcli writes them.
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString wantedName = lines.value(0);
    const QString wantedVersion = lines.value(1);
    // A name holding "DisplayVersion" makes its own line a version line.
    if (!isPlainValue(wantedName) || !isPlainValue(wantedVersion) || wantedName.contains(QStringLiteral("DisplayVersion")))
        return;
    QString readName;
    const QString readVersion = parser.getComponentNameAndVersion(
        QStringLiteral("Component.Details.Name.string=") + wantedName + QStringLiteral("\nComponent.Details.DisplayVersion.string=")
            + wantedVersion,
        readName);
    Check(readName == wantedName && readVersion == wantedVersion, "name and version round trip", Utf8(wantedName));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzsupport::Text(data, size);
    checkInstallResult(text);
    checkExitStatus(text);
    checkComponentDetails(text);
    return 0;
}
