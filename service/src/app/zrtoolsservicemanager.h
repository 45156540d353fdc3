#pragma once
#include <QSharedPointer>

class CNORVAInterface;

// Control of the program's own daemon on the host (install, start, stop,
// state). One object serves the start, stop, register, deregister and
// verify executors of one product, which hold it in shared pointers.
class CZRToolsServiceManager
{
public:
    // The data-service interface is borrowed (the application object owns
    // it); construction only keeps it.
    explicit CZRToolsServiceManager(CNORVAInterface *dataService);
    virtual ~CZRToolsServiceManager();
    CZRToolsServiceManager(const CZRToolsServiceManager &) = delete;
    CZRToolsServiceManager &operator=(const CZRToolsServiceManager &) = delete;

    CNORVAInterface *dataService() const { return m_dataService; }

    // The executors that drive the daemon cannot work without a manager:
    // throws std::runtime_error ("Uninitialized pointer of type
    // CZRToolsServiceManagerSharedPtr") for a null one.
    static void requireServiceManager(const QSharedPointer<CZRToolsServiceManager> &serviceManager);

private:
    CNORVAInterface *m_dataService;
};

typedef QSharedPointer<CZRToolsServiceManager> CZRToolsServiceManagerSharedPtr;
