// The controller credentials an operator adds to an on-demand command: taken
// off the parameter list, completed at the terminal, handed to the adapter
// for the run and, for SET, checked and stored for later runs. What is read
// here never reaches the log.
#include "app/zrtoolsapplication.h"

#include "logger/logger.h"
#include "platform/global.h"
#include "state/command.h"

#include <QFileInfo>

#define CREDENTIALS_LOG(message)                                                                                       \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), CLogger::Info, "service/src/zrtoolsapplication", \
                 __LINE__, (message), CLogger::NoAudit)

namespace
{

const QString kParameterName = QStringLiteral("parameter_name");
const QString kParameterValue = QStringLiteral("parameter_value");

bool isNamed(const QString &name, const char *expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

// An answer typed at the terminal, echoed as typed.
QString askWithEcho(const QString &prompt)
{
    return CGlobal::readHiddenInput(prompt, true).trimmed();
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

void CZRTOOLSApplication::handleZOLCredentials(int commandIndex, HIntentList &parameters)
{
    handleZOLCredentials(services(), m_newGenerationFlag, commandIndex, parameters);
}

void CZRTOOLSApplication::handleZOLCredentials(const Services &services, bool newGenerationFlag, int commandIndex,
                                               HIntentList &parameters)
{
    CREDENTIALS_LOG(QStringLiteral("In handleZOLCredentials()"));
    QString userName;
    QString password;
    for (auto entry = parameters.begin(); entry != parameters.end();) {
        const QString name = *entry ? (*entry)->getString(kParameterName) : QString();
        bool valueRead = false;
        const QString value = *entry ? (*entry)->getString(kParameterValue, &valueRead) : QString();
        if (isNamed(name, "ZOLUSERNAME")) {
            if (valueRead)
                userName = value;
        } else if (isNamed(name, "ZOLPASSWORD")) {
            if (valueRead)
                password = value;
        } else if (isNamed(name, "ZOLCERTIFICATE") && valueRead) {
            // The certificate path is an operator's file, not a system path.
            QString privateKeyPath;
            QString privateKeyPassword;
            if (isFile(value))
                privateKeyPath = askWithEcho(QStringLiteral("Enter private key path :"));
            if (isFile(privateKeyPath) &&
                askWithEcho(QStringLiteral("Does private key has an associated password(yes/no) :"))
                    .contains(QLatin1String("yes"), Qt::CaseInsensitive))
                privateKeyPassword = CGlobal::readPassword(QStringLiteral("Enter private key password :"));
            services.adapter->setZolCertificate(value, privateKeyPath, privateKeyPassword);
        } else {
            ++entry;
            continue;
        }
        entry = parameters.erase(entry);
    }

    CPEVRAMetadataInterface &metadata = *services.metadataInterface;
    if (userName.isEmpty()) {
        // What was stored by an earlier SET stays in force.
        metadata.reloadZolCredentials();
        return;
    }
    if (password.isEmpty())
        password = CGlobal::readPassword(QStringLiteral("Provide Zol password for Zol username: "));
    metadata.setZolCredentials(userName, password);
    if (commandIndex != SetCommandIndex)
        return;

    QString message;
    QString etag;
    if (!newGenerationFlag)
        message = QStringLiteral("Credentials not required on this system.");
    else if (!services.adapter->checkUri(etag))
        message = QStringLiteral("Zol cannot be accessed with the username and password supplied.");
    else if (metadata.storeZolCredentials(userName, password) == 0)
        message = QStringLiteral("Successfully saved Zol credentials. Use the command pevra -clearzolcreds to clear "
                                 "stored Zol credentials.");
    else
        message = QStringLiteral("Error while saving credentials to database.");
    CGlobal::printToConsole(message, true);
    CREDENTIALS_LOG(message);
}
