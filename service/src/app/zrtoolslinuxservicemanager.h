#pragma once
#include "app/zrtoolsservicemanager.h"

// The service manager of this host. The daemon is judged only by two files:
// its control script (registered) and its pid file (running); requests go
// to the host's daemon control ("esxcli daemon control start|stop -s
// pevra"), started detached, whose own outcome is never awaited.
class CZRToolsLinuxServiceManager : public CZRToolsServiceManager
{
public:
    explicit CZRToolsLinuxServiceManager(CNORVAInterface *dataService);
    ~CZRToolsLinuxServiceManager() override;

    // 11 without the control script; else 10 or 9 by the pid file, except
    // that once this object handed over a start (stop) request a missing
    // (present) pid file answers 13 (14). The marks are never cleared.
    int getServiceStatus() override;
    int startService() override;
    int stopService() override;
    // Nothing to do on this host: whether the daemon is registered is the
    // control script's presence alone. Both answer 0.
    int installService(const QString &executablePath) override;
    int uninstallService() override;

    // Whether the host's OS keeps the control script among the system's
    // unit scripts; false when the OS cannot be asked.
    virtual bool isSupportedLinuxDistribution();
    // The rule itself, for a name and version text as the OS query gives
    // them: names compared exactly, the version's whole number part.
    static bool isSupportedDistribution(const QString &osName, const QString &osVersion);

    // The control script's system path for either kind of host.
    static QString controlScriptPath(bool supportedDistribution);

private:
    // Hands "daemon control <action> -s pevra" to the host; true when the
    // control program was started.
    bool requestDaemonControl(const QString &action);

    bool m_startRequested = false;
    bool m_stopRequested = false;
};
