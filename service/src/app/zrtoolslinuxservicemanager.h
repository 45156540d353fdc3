#pragma once
#include "app/zrtoolsservicemanager.h"

// The service manager of this host: the daemon is controlled through the
// host's daemon tool and the program's control script.
class CZRToolsLinuxServiceManager : public CZRToolsServiceManager
{
public:
    explicit CZRToolsLinuxServiceManager(CNORVAInterface *dataService);
    ~CZRToolsLinuxServiceManager() override;
};
