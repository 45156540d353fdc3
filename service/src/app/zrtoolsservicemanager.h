#pragma once
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

class CNORVAInterface;

// Control of the program's own daemon on the host (install, start, stop,
// state). One object serves the start, stop, register, deregister and
// verify executors of one product, which hold it in shared pointers, so
// each sees the requests the others handed over.
class CZRToolsServiceManager
{
public:
    // What getServiceStatus answers.
    enum ServiceStatus {
        Running = 9,
        NotRunning = 10,
        NotRegistered = 11,
        StartRequested = 13,
        StopRequested = 14,
        // The daemon is recording its end (it has marked it) and this
        // object asked nothing of it: a start waits for that end.
        Stopping = 15,
    };

    // The data-service interface is borrowed (the application object owns
    // it); construction only keeps it.
    explicit CZRToolsServiceManager(CNORVAInterface *dataService);
    virtual ~CZRToolsServiceManager();
    CZRToolsServiceManager(const CZRToolsServiceManager &) = delete;
    CZRToolsServiceManager &operator=(const CZRToolsServiceManager &) = delete;

    // A ServiceStatus code.
    virtual int getServiceStatus() = 0;
    // 0 when the request was handed to the host, 1 when it could not be.
    // Whether the host then acts on it shows only in later status answers.
    virtual int startService() = 0;
    virtual int stopService() = 0;
    // Registration hooks; 0 for success.
    virtual int installService(const QString &executablePath) = 0;
    virtual int uninstallService() = 0;

    CNORVAInterface *dataService() const { return m_dataService; }

    // The wait after a start or stop request: sleeps lengthMs in slices of
    // sliceMs (sleep, on the clock seam), looking at the status after each,
    // while it answers pending; answers the last status seen. The host's
    // daemon control is not scaled: under PEVRA_TIME_SCALE the looks go on
    // until a real floor (CWorkWait) has passed too, and end as soon as the
    // status is another. At scale 1 the sleeps are those of the length.
    int awaitStatusChange(int pending, qint64 lengthMs, qint64 sliceMs, const std::function<void(int)> &sleep);

    // The executors that drive the daemon cannot work without a manager:
    // throws std::runtime_error ("Uninitialized pointer of type
    // CZRToolsServiceManagerSharedPtr") for a null one.
    static void requireServiceManager(const QSharedPointer<CZRToolsServiceManager> &serviceManager);

private:
    CNORVAInterface *m_dataService;
};

typedef QSharedPointer<CZRToolsServiceManager> CZRToolsServiceManagerSharedPtr;
