#include "engine/esxclioutputparser.h"

#include "constants/updateresults.h"
#include "engine/installconstants.h"
#include "logger/log.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

enum SectionId {
    ResultWithColonSection = 0,
    ResultSection = 1,
    InstallationErrorSection = 2,
    DependencyErrorSection = 3,
    DowngradeErrorSection = 4,
};

// Codes of a classified esxcli run; the exit-code table names some of them
// otherwise.
constexpr int SUCCESS_CODE = 0;
constexpr int REBOOT_REQUIRED_CODE = 1;
constexpr int NOT_CHANGED_CODE = 2;
constexpr int DOWNGRADE_REFUSED_CODE = 3;
constexpr int DEPENDENCY_FAILURE_CODE = 6;
constexpr int UNRECOGNISED_CODE = 7;
constexpr int NOT_READ_CODE = 100;

// The part of a key/value line after its first "=", up to the next "=" or
// the line end; empty without "=".
QString valueAfterEquals(const QString &line)
{
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QString();
    const int next = line.indexOf(QLatin1Char('='), equals + 1);
    return next < 0 ? line.mid(equals + 1) : line.mid(equals + 1, next - equals - 1);
}

// A name line's third "."-separated field is "Name" exactly; "DisplayName"
// and the like never count.
bool isNameLine(const QString &line)
{
    if (!line.contains(ESXCLI_NAME_FIELD))
        return false;
    const QStringList fields = line.split(QLatin1Char('.'));
    return fields.size() >= 3 && fields.at(2) == ESXCLI_NAME_FIELD;
}

} // namespace

CEsxcliOutputParser::CEsxcliOutputParser()
{
    m_sectionIds.insert(ESXCLI_RESULT_HEADER_COLON, ResultWithColonSection);
    m_sectionIds.insert(ESXCLI_RESULT_HEADER, ResultSection);
    m_sectionIds.insert(ESXCLI_INSTALLATION_ERROR_HEADER, InstallationErrorSection);
    m_sectionIds.insert(ESXCLI_DEPENDENCY_ERROR_HEADER, DependencyErrorSection);
    m_sectionIds.insert(ESXCLI_DOWNGRADE_ERROR_HEADER, DowngradeErrorSection);
}

CEsxcliOutputParser::~CEsxcliOutputParser() = default;

int CEsxcliOutputParser::parseConsoleOutput(const QString &consoleOutput, int componentType)
{
    m_parsed = true;
    setResult(NOT_READ_CODE, RESULT_UPDATE_FAILED);
    m_output = consoleOutput.trimmed();
    switch (componentType) {
    case InstallResultOutput:
        readHeader();
        readSection();
        classify();
        return 0;
    case ExitStatusOutput:
        readExitStatus();
        return 0;
    default:
        PEVRA_LOG(CLogger::Error, QStringLiteral("ESXCLI console output from an unknown component type is provided"));
        return 1;
    }
}

int CEsxcliOutputParser::getResult(int &resultCode, QString &resultText) const
{
    if (!m_parsed)
        return 1;
    resultCode = m_resultCode;
    resultText = m_resultText;
    return 0;
}

void CEsxcliOutputParser::reset()
{
    m_header.clear();
    m_attributes.clear();
    m_errorText.clear();
    m_parsed = false;
}

void CEsxcliOutputParser::setResultFromExitCode(int exitCode, QString &resultText)
{
    QString text = resultTextForExitCode(exitCode);
    if (exitCode == DOWNGRADE_REFUSED_CODE
        && m_header.compare(ESXCLI_DOWNGRADE_ERROR_HEADER, Qt::CaseInsensitive) == 0)
        text = RESULT_UPDATE_FAILED;
    setResult(exitCode, text);
    resultText = m_resultText;
}

QString CEsxcliOutputParser::getComponentNameAndVersion(const QString &componentDetails, QString &componentName) const
{
    QString name;
    QString version;
    for (const QString &line : componentDetails.split(QLatin1Char('\n'))) {
        if (name.isEmpty() && isNameLine(line))
            name = valueAfterEquals(line);
        if (line.contains(ESXCLI_DISPLAY_VERSION_FIELD))
            version = valueAfterEquals(line);
        if (!name.isEmpty() && !version.isEmpty()) {
            componentName = name;
            PEVRA_LOG(CLogger::Info, QStringLiteral("Component name is %1 and displayversion is %2").arg(name, version));
            return version;
        }
    }
    PEVRA_LOG(CLogger::Error, QStringLiteral("Component name or version could not be parsed"));
    return version;
}

QString CEsxcliOutputParser::resultTextForExitCode(int exitCode)
{
    switch (exitCode) {
    case 0:
        return RESULT_SUCCESS;
    case 1:
        return RESULT_SYSTEM_RESET_REQUIRED;
    case 2:
    case 3:
        return RESULT_ALREADY_UP_TO_DATE;
    case 5:
        return RESULT_CANCELLED;
    case 6:
        return RESULT_DEPENDENCY_FAILURE;
    case 100:
        return RESULT_INTERNAL_ERROR;
    default:
        return RESULT_UPDATE_FAILED;
    }
}

void CEsxcliOutputParser::readHeader()
{
    m_header = m_output.left(m_output.indexOf(QLatin1Char('\n'))).simplified();
    if (m_sectionIds.contains(m_header))
        return;
    setResult(UNRECOGNISED_CODE, RESULT_UPDATE_FAILED);
    logUnrecognisedOutput(QStringLiteral("ESXCLI console output has an unknown header string = [%1]").arg(m_header));
}

bool CEsxcliOutputParser::isResultSectionHeader() const
{
    for (const QString &header : {ESXCLI_RESULT_HEADER_COLON, ESXCLI_RESULT_HEADER, ESXCLI_DOWNGRADE_ERROR_HEADER}) {
        if (m_header.compare(header, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void CEsxcliOutputParser::readSection()
{
    QStringList lines = m_output.split(QLatin1Char('\n'));
    lines.removeFirst();
    if (!isResultSectionHeader()) {
        // One single-spaced line, so a phrase that esxcli broke across lines
        // is found as one phrase.
        m_errorText = lines.join(QLatin1Char('\n')).simplified();
        m_attributes.clear();
        return;
    }
    m_attributes.clear();
    for (const QString &line : lines) {
        const QString simplified = line.simplified();
        const QStringList pieces = simplified.split(QLatin1Char(':'));
        if (pieces.size() < 2) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("Ignoring line [%1]").arg(simplified));
            continue;
        }
        // Colons inside the value are part of it.
        m_attributes.insert(pieces.first().simplified(), QStringList(pieces.mid(1)).join(QLatin1Char(':')).simplified());
    }
    m_errorText.clear();
}

void CEsxcliOutputParser::classify()
{
    const auto section = m_sectionIds.constFind(m_header);
    if (section == m_sectionIds.constEnd())
        return;
    const QString message = m_attributes.value(ESXCLI_MESSAGE_KEY);
    const bool rebootRequired =
        m_attributes.value(ESXCLI_REBOOT_REQUIRED_KEY).compare(ESXCLI_TRUE_VALUE, Qt::CaseInsensitive) == 0;
    const auto completed = [this, rebootRequired](int codeWithoutReboot) {
        if (rebootRequired)
            setResult(REBOOT_REQUIRED_CODE, RESULT_SYSTEM_RESET_REQUIRED);
        else
            setResult(codeWithoutReboot, RESULT_SUCCESS);
    };

    switch (section.value()) {
    case ResultWithColonSection:
    case ResultSection:
        if (message.contains(ESXCLI_HOST_NOT_CHANGED, Qt::CaseInsensitive)) {
            completed(NOT_CHANGED_CODE);
        } else if (message.contains(ESXCLI_OPERATION_FINISHED, Qt::CaseInsensitive)
                   || message.contains(ESXCLI_UPDATE_COMPLETED, Qt::CaseInsensitive)) {
            completed(SUCCESS_CODE);
        } else {
            setResult(UNRECOGNISED_CODE, RESULT_UPDATE_FAILED);
            logUnrecognisedOutput(
                QStringLiteral("ESXCLI console output Message string [%1] does not match known values").arg(message));
        }
        break;
    case InstallationErrorSection:
        if (m_errorText.contains(ESXCLI_UNTRUSTED_SIGNER, Qt::CaseInsensitive)) {
            setResult(NOT_READ_CODE, RESULT_INVALID_FILE);
        } else {
            setResult(UNRECOGNISED_CODE, RESULT_UPDATE_FAILED);
            logUnrecognisedOutput(QStringLiteral("ESXCLI console output has an unknown installation error"));
        }
        break;
    case DependencyErrorSection:
        if (m_errorText.contains(ESXCLI_ACCEPTANCE_LEVEL, Qt::CaseInsensitive)) {
            setResult(DEPENDENCY_FAILURE_CODE, RESULT_DEPENDENCY_FAILURE);
        } else {
            setResult(UNRECOGNISED_CODE, RESULT_UPDATE_FAILED);
            logUnrecognisedOutput(QStringLiteral("ESXCLI console output has an unknown dependency error"));
        }
        break;
    case DowngradeErrorSection:
        setResult(DOWNGRADE_REFUSED_CODE, RESULT_UPDATE_FAILED);
        break;
    }
}

void CEsxcliOutputParser::readExitStatus()
{
    // Every digit of the status counts: reading only the first made
    // "Exit Status: 12" look like a run that wants a reboot.
    static const QRegularExpression exitStatus(ESXCLI_EXIT_STATUS_PATTERN);
    const QRegularExpressionMatch match = exitStatus.match(m_output);
    bool fits = false;
    const int status = match.hasMatch() ? match.captured(1).toInt(&fits, 10) : 0;
    // A number too large for any exit status is no status either.
    if (!fits) {
        setResult(UNRECOGNISED_CODE, RESULT_UPDATE_FAILED);
        logUnrecognisedOutput(QStringLiteral("ESXCLI console output does not have exit status"));
        return;
    }
    setResult(status, resultTextForExitCode(status));
}

void CEsxcliOutputParser::setResult(int code, const QString &text)
{
    m_resultCode = code;
    m_resultText = text;
}

void CEsxcliOutputParser::logUnrecognisedOutput(const QString &problem) const
{
    PEVRA_LOG(CLogger::Error, problem);
    PEVRA_LOG(CLogger::Info, QStringLiteral("ESXCLI console output is : %1").arg(m_output));
}
