// The application object's host facts: the end of the controller session,
// the OS and controller summary for the log, the host firewall state, the
// registered provider's version test and the record read from a shipped
// JSON file.
#include "app/zrtoolsapplication.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"

#define APPLICATION_HOST_LOG(level, message, channel)                                                                  \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/zrtoolsapplication",       \
                 __LINE__, (message), (channel))

namespace
{

const int kRowWidth = 99;
const QString kRule = QString(100, QLatin1Char('-'));
const QString kFirewallReport = QStringLiteral("pevrafirewallstatus.log");

// One row of the summary: padded to the logger's wrap width, never cut, so
// that each row shows on a line of its own.
QString summaryRow(const QString &filled)
{
    return filled.leftJustified(kRowWidth, QLatin1Char(' ')) + QLatin1Char('|');
}

QString labelRow(const char *label, const QString &value)
{
    return summaryRow(QStringLiteral("|          %1: %2").arg(QLatin1String(label), value));
}

const char *trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

// A "."-separated field of a version text as a number; 0 when it is
// missing or not a number.
int versionField(const QStringList &fields, int index)
{
    bool ok = false;
    const int value = fields.value(index).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

void CZRTOOLSApplication::deleteSession()
{
    QString response;
    m_adapter.deleteSession(response);
}

void CZRTOOLSApplication::logSystemDetails()
{
    logSystemDetails(m_adapter);
}

void CZRTOOLSApplication::logSystemDetails(CNORVAAdapter &adapter)
{
    QString rows;
    bool answered = false;
    int type = 0;
    float version = 0;
    QString text;
    if (adapter.getZolFirmwareVersion(type, version, text, false) == 0) {
        answered = true;
        rows += summaryRow(QStringLiteral("|          %1: Zol%2").arg(QStringLiteral("ZOL Type")).arg(type));
        rows += labelRow("Firmware Version", QString::number(static_cast<double>(version), 'f', 2));
    }
    QString osName;
    QString osVersion;
    if (CGlobal::getOSVersion(osName, osVersion)) {
        answered = true;
        rows += labelRow("OS Name", osName);
        rows += labelRow("OS Version", osVersion);
    }
    if (!answered)
        return;
    APPLICATION_HOST_LOG(CLogger::Info,
                         QStringLiteral("OS and Zol details:\n") + kRule + QLatin1Char('\n') + rows + kRule,
                         CLogger::RunAudit);
}

void CZRTOOLSApplication::getFirewallStatus(bool &loaded, bool &enabled)
{
    const QString reportPath = CGlobal::logDirectoryPath() + QLatin1Char('/') + kFirewallReport;
    // A POSIX redirection: the host's shell, like dash, refuses ">&" with a
    // path, and the report would then hold only the shell's complaint.
    const QString commandLine = QStringLiteral("esxcli network firewall get > ") +
                                CGlobal::shellQuote(CSystemPath::resolve(reportPath)) + QStringLiteral(" 2>&1");
    CGlobal::executeSystemCommand(commandLine, true);
    QString report;
    if (!CGlobal::readFileToString(report, reportPath)) {
        APPLICATION_HOST_LOG(CLogger::Error, QStringLiteral("Failed to read file %1 ").arg(reportPath),
                             CLogger::NoAudit);
        return;
    }
    APPLICATION_HOST_LOG(CLogger::Info,
                         QStringLiteral("Console log content for the command (%1) is : %2").arg(commandLine, report),
                         CLogger::NoAudit);
    loaded = report.contains(QLatin1String("Loaded: true"), Qt::CaseInsensitive);
    enabled = report.contains(QLatin1String("Enabled: true"), Qt::CaseInsensitive);
    APPLICATION_HOST_LOG(CLogger::Info,
                         QStringLiteral("Value set for isFirewallLoaded = %1 and isFirewallEnabled = %2 after running "
                                        "system command")
                             .arg(QLatin1String(trueOrFalse(loaded)), QLatin1String(trueOrFalse(enabled))),
                         CLogger::NoAudit);
}

bool CZRTOOLSApplication::isProviderVersionLowerThan250(const QString &version)
{
    const QStringList fields = version.split(QLatin1Char('.'));
    const int major = versionField(fields, 0);
    const int minor = versionField(fields, 1);
    const int submajor = versionField(fields.value(2).split(QLatin1Char('-')), 0);
    APPLICATION_HOST_LOG(CLogger::Info, QStringLiteral("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(submajor),
                         CLogger::NoAudit);
    return major < 2 || (major == 2 && minor < 5);
}

bool CZRTOOLSApplication::loadRecordFromSchemaFile(const QString &path, CHIntent &record)
{
    QString text;
    if (!CGlobal::readFileToString(text, path))
        return true;
    const HSharedPtr parsed = CHIntent::fromJsonString(text);
    if (!parsed)
        return true;
    record.assign(*parsed);
    return false;
}
