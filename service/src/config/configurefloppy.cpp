#include "config/configurecommandexecutor.h"

// The configuration floppy's operations of CONFIGURE.

QString CConfigureCommandExecutor::getFloppyUri()
{
    return QString();
}

int CConfigureCommandExecutor::mountFloppyImage()
{
    return 1;
}

QString CConfigureCommandExecutor::mountFloppyAndGetPath()
{
    return QString();
}

bool CConfigureCommandExecutor::copySignatureFiles(const QString &mountPath)
{
    Q_UNUSED(mountPath);
    return false;
}

int CConfigureCommandExecutor::ejectFloppyImage()
{
    return 1;
}

QStringList CConfigureCommandExecutor::floppySignatureFileNames()
{
    return {QStringLiteral("biosActuatorZIP.sig"), QStringLiteral("localStorageActuatorZIP.sig")};
}

QString CConfigureCommandExecutor::taskSettingsNamespace() const
{
    return m_serverSettingsRequested ? QStringLiteral("qntasksettings") : QStringLiteral("tasksettings");
}
