#pragma once
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// CLEARCERTIFICATE: removes the stored certificate details (certificate
// path, key path, key password) from the controller-details record, unless
// an update request is staging, installing or activating. 0 removed, 1
// nothing stored or the record not written, 15 refused by the request
// state.
class CDeleteCertificateCommandExecutor : public CCommandExecutor
{
public:
    CDeleteCertificateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                      CNORVAAdapter *adapter);
    ~CDeleteCertificateCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    CNORVAAdapter *adapter() const { return m_adapter; }

private:
    CPEVRAMetadataInterface *m_metadatainterface;
    CNORVAAdapter *m_adapter;
};
