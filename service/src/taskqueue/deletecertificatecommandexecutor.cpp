#include "taskqueue/deletecertificatecommandexecutor.h"

CDeleteCertificateCommandExecutor::CDeleteCertificateCommandExecutor(bool isAutoMode, bool isSilent,
                                                                     CPEVRAMetadataInterface *metadataInterface,
                                                                     CNORVAAdapter *adapter)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter)
{
}

CDeleteCertificateCommandExecutor::~CDeleteCertificateCommandExecutor() = default;

int CDeleteCertificateCommandExecutor::execute()
{
    return 1;
}
