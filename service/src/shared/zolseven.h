#pragma once
#include "runtime/zrsrvstring.h"

#include <QString>

#include <cstdint>

// The controller library's calls behind CZOLSeven, one virtual operation
// each, so that tests can answer codes the simulated controller cannot give
// (the library's own exception code among them). The program always uses
// the library itself.
class CZOLSevenLibrary
{
public:
    virtual ~CZOLSevenLibrary();
    virtual int detectZol(const zrsrv::String &hostAppId, int32_t &controllerType, int32_t &securityState);
    virtual int readyToUse();
    virtual int appIdExistsInTPM(const zrsrv::String &hostAppId, bool &exists);
    virtual int generateAndSaveAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                        const zrsrv::String &salt, const zrsrv::String &userName,
                                        const zrsrv::String &password);
    virtual int reactivateAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                                   const zrsrv::String &salt, const zrsrv::String &userName,
                                   const zrsrv::String &password);
    virtual int removeAppToken(const zrsrv::String &hostAppId, const zrsrv::String &hostAppName,
                               const zrsrv::String &salt);
};

// The agent's app account on controllers of the seventh generation and
// later: detection of the controller type, and creation, removal and
// reactivation of the account with its app token, each one library call
// (plus the virtual-NIC and store checks before it). The host application
// id, name and key are the ones the controller client's app-token login
// uses (runtime/apptokennames.h); the key is never logged.
//
// Every step and every library failure is logged here; callers only get a
// small code: 0 success, 1 failure (the cause is in the log), 132 a token
// is stored already (create), 133 no token is stored (remove), 134 the
// controller cannot be reached over the virtual NIC (detect).
//
// No state: make one where it is needed. Main thread; the calls block for
// as long as the library does (up to about 50 s without a virtual NIC).
class CZOLSeven
{
public:
    enum Result {
        Success = 0,
        Failure = 1,
        AppAccountExists = 132,
        AppAccountMissing = 133,
        VnicUnreachable = 134,
    };

    CZOLSeven();
    ~CZOLSeven();

    // 0 with the type stored in controllerType; 134 with it untouched; 1
    // with it set to 0.
    int detectZol(int32_t &controllerType);
    // A null user name or password (never given) refuses the creation; an
    // empty one goes to the library, which refuses it.
    int createAppAccount(const QString &userName, const QString &password);
    int removeAppAccount();
    int reactivateAppAccount(const QString &userName, const QString &password);

    // Tests only, never the program: the calls answered by library in
    // place of the controller library (null restores the library).
    static void setLibraryForTests(CZOLSevenLibrary *library);
};
