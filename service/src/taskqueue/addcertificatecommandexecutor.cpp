#include "taskqueue/addcertificatecommandexecutor.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QFileInfo>

#define ADD_CERTIFICATE_LOG(level, message, channel)                                                             \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                    \
                 "service/src/addcertificatecommandexecutor", __LINE__, (message), (channel))

namespace {

enum DisplayLevel { DisplayInfo = 0, DisplayError = 1 };

// Firmware 2.10, as the version number is read (major plus two-digit
// minor as one single-precision number).
constexpr float kLowestVersion = 2.1f;

} // namespace

CAddCertificateCommandExecutor::CAddCertificateCommandExecutor(bool isAutoMode, bool isSilent,
                                                               CPEVRAMetadataInterface *metadataInterface,
                                                               CNORVAAdapter *adapter, const HIntentList &parameters)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_norvaadapter(adapter), m_parameters(parameters)
{
}

CAddCertificateCommandExecutor::~CAddCertificateCommandExecutor()
{
    if (!m_privatekeypassword.isEmpty())
        m_privatekeypassword.fill(QChar(0));
}

bool CAddCertificateCommandExecutor::isCommandAllowed()
{
    int generation = 0;
    float version = 0;
    QString text;
    // Generation 7 and later have no firmware text to read: they end here.
    if (!m_norvaadapter || m_norvaadapter->getZolFirmwareVersion(generation, version, text, true) != 0) {
        ADD_CERTIFICATE_LOG(CLogger::Error, QStringLiteral("Failed to get Zol version"), CLogger::NoAudit);
        return false;
    }
    ADD_CERTIFICATE_LOG(CLogger::Info,
                        QStringLiteral("Zol version is %1, %2").arg(generation).arg(QString::number(version, 'g', 6)),
                        CLogger::NoAudit);
    if (generation > 5 || (generation == 5 && version >= kLowestVersion))
        return true;
    displayMessage(
        QStringLiteral("Adding certificates is supported only for Zol 5 with version greater than or equal to 2.10"),
        true, true, DisplayInfo, CLogger::RunAudit);
    return false;
}

bool CAddCertificateCommandExecutor::requireFile(const QString &path)
{
    if (!path.isEmpty() && !path.contains(QChar(0)) && QFileInfo::exists(CSystemPath::resolve(path)))
        return true;
    displayMessage(QStringLiteral("The file %1 is not present in the provided location").arg(path), true, true,
                   DisplayError, CLogger::NoAudit);
    return false;
}

int CAddCertificateCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return 15;
    if (!m_parameters.isEmpty() && m_parameters.first()) {
        bool named = false;
        const QString name = m_parameters.first()->getString(QStringLiteral("parameter_name"), &named);
        if (named && name == QLatin1String("FILENAME"))
            m_certificatepath = m_parameters.first()->getString(QStringLiteral("parameter_value"));
    }
    if (!requireFile(m_certificatepath))
        return 1;
    m_privatekeypath = CGlobal::readHiddenInput(QStringLiteral("Enter private key path :"), true).trimmed();
    if (!requireFile(m_privatekeypath))
        return 1;
    const QString answer =
        CGlobal::readHiddenInput(QStringLiteral("Does private key has an associated password(yes/no) :"), true)
            .trimmed();
    if (answer.contains(QLatin1String("yes"), Qt::CaseInsensitive))
        m_privatekeypassword = CGlobal::readHiddenInput(QStringLiteral("Enter private key password :"), false).trimmed();
    // A certificate the controller refused, or one not stored, leaves the
    // program without the login the operator asked for.
    return addCertificate() ? 0 : 1;
}

bool CAddCertificateCommandExecutor::addCertificate()
{
    ADD_CERTIFICATE_LOG(CLogger::Info, QStringLiteral("Adding the certificate"), CLogger::NoAudit);
    bool stored = false;
    QString message;
    m_norvaadapter->setZolCertificate(m_certificatepath, m_privatekeypath, m_privatekeypassword);
    QString etag;
    if (m_norvaadapter->checkUri(etag)) {
        stored = m_norvaadapter->storeZolCertificate(m_certificatepath, m_privatekeypath, m_privatekeypassword) == 0;
        message = stored ? QStringLiteral("Successfully connected to Zol. Use the command pevra -clearcertificate to "
                                          "clear stored Zol certificate.")
                         : QStringLiteral("Error while saving certificate to database.");
    } else {
        message = QStringLiteral("Zol connection was unsuccessful. Try again or verify Zol is in CAC mode and that "
                                 "this certificate has been imported");
    }
    CGlobal::printToConsole(message, true);
    ADD_CERTIFICATE_LOG(CLogger::Info, message, CLogger::NoAudit);
    return stored;
}
