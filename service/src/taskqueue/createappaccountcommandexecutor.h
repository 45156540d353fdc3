#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

#include <QString>

// appaccount create -u <username> -p <password>: creates the program's app
// account on a controller of type 7 or later with the operator's controller
// credentials, the token kept in the app-token store; while the account is
// expired (the expiry marker exists) it is reactivated instead and the
// marker removed. 0 when the account exists afterwards (made now or
// before), 1 otherwise; nothing is written into the settings.
class CCreateAppAccountCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now. A null user name or password (not given) stays null.
    CCreateAppAccountCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                     const QString &userName, const QString &password);
    // Overwrites the password copy before its storage goes back.
    ~CCreateAppAccountCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    const QString &userName() const { return m_userName; }
    const QString &password() const { return m_password; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    QString m_userName;
    QString m_password;
    CPEVRAMetadataInterface m_metadataCopy;
};
