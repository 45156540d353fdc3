#include "taskqueue/addcertificatecommandexecutor.h"

CAddCertificateCommandExecutor::CAddCertificateCommandExecutor(bool isAutoMode, bool isSilent,
                                                               CPEVRAMetadataInterface *metadataInterface,
                                                               CNORVAAdapter *adapter, const HIntentList &parameters)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_parameters(parameters)
{
}

CAddCertificateCommandExecutor::~CAddCertificateCommandExecutor() = default;

int CAddCertificateCommandExecutor::execute()
{
    return 1;
}
