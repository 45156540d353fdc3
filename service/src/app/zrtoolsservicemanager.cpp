#include "app/zrtoolsservicemanager.h"

#include <stdexcept>

CZRToolsServiceManager::CZRToolsServiceManager(CNORVAInterface *dataService) : m_dataService(dataService) {}

CZRToolsServiceManager::~CZRToolsServiceManager() = default;

void CZRToolsServiceManager::requireServiceManager(const QSharedPointer<CZRToolsServiceManager> &serviceManager)
{
    if (!serviceManager)
        throw std::runtime_error("Uninitialized pointer of type CZRToolsServiceManagerSharedPtr");
}
