#include "app/zrtoolslinuxservicemanager.h"

CZRToolsLinuxServiceManager::CZRToolsLinuxServiceManager(CNORVAInterface *dataService)
    : CZRToolsServiceManager(dataService)
{
}

CZRToolsLinuxServiceManager::~CZRToolsLinuxServiceManager() = default;
