#pragma once
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

#include <QString>

// appaccount create: creates the program's application account on the
// controller with the operator's user name and password.
// Until its own work is built, execute does nothing and answers 1.
class CCreateAppAccountCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CCreateAppAccountCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                     const QString &userName, const QString &password);
    ~CCreateAppAccountCommandExecutor() override;

    int execute() override;

    const QString &userName() const { return m_userName; }
    const QString &password() const { return m_password; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    QString m_userName;
    QString m_password;
    CPEVRAMetadataInterface m_metadataCopy;
};
