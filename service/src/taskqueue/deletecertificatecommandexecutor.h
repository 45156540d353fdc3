#pragma once
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// CLEARCERTIFICATE: removes the program's client certificate.
// Until its own work is built, execute does nothing and answers 1.
class CDeleteCertificateCommandExecutor : public CCommandExecutor
{
public:
    CDeleteCertificateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                      CNORVAAdapter *adapter);
    ~CDeleteCertificateCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }

private:
    CNORVAAdapter *m_adapter;
};
