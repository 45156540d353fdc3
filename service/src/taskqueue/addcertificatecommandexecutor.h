#pragma once
#include "commands/commandexecutor.h"
#include "hintent/hintent.h"

class CNORVAAdapter;

// ADDCERTIFICATE: hands the controller a client certificate for the program.
// Until its own work is built, execute does nothing and answers 1.
class CAddCertificateCommandExecutor : public CCommandExecutor
{
public:
    CAddCertificateCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                                   CNORVAAdapter *adapter, const HIntentList &parameters);
    ~CAddCertificateCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const HIntentList &parameters() const { return m_parameters; }

private:
    CNORVAAdapter *m_adapter;
    HIntentList m_parameters;
};
