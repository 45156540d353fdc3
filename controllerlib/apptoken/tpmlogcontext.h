#pragma once
// The TPMLOG lines of the app-token store, the app-account operations, the
// app-token login and controller detection, written to the library's debug
// log:
//
//   TPMLOG <class>::<function> : hostAppId:"XX<last four of the id>", InfoMessage:"<message>"
//
// with InfoMessage at the information level (8), WarnMessage at the warning
// level (4) and ErrorMessage at the error level (2). Only the last four
// characters of the id ever reach the log; messages never carry a token, a
// key or a salt.
#include "runtime/returncode.h"
#include "runtime/zrsrvstring.h"

#include <exception>
#include <string>

namespace Zol {
namespace VNIC {

class TPMLogContext {
public:
    TPMLogContext(const zrsrv::String &className, const char *functionName, const zrsrv::String &hostAppId);

    void Info(const char *message) const;
    void Info(const std::string &message) const { Info(message.c_str()); }
    void Warn(const char *message) const;
    void Warn(const std::string &message) const { Warn(message.c_str()); }
    void Error(const char *message) const;
    void Error(const std::string &message) const { Error(message.c_str()); }

    // Inside a catch block: the error line "Generic Exception <text>" for the
    // std::exception being handled, unknownLine for anything else.
    void CaughtException(const char *unknownLine = "Unknown Exception") const;

    // An operation's body: "Start" logged first, and whatever it throws
    // logged as caught and answered ZRSRV_RC_ExceptionCaught; otherwise the
    // body's own result.
    template <typename Body>
    ZRSRV_RC Guard(Body &&body) const
    {
        try {
            Info("Start");
            return body();
        } catch (...) {
            CaughtException();
            return ZRSRV_RC_ExceptionCaught;
        }
    }

    // The last four characters of the id (all of a shorter one).
    const zrsrv::String &IdTail() const { return m_idTail; }

private:
    void Write(int level, const char *kind, const char *message) const;

    const char *m_className;
    const char *m_functionName;
    zrsrv::String m_idTail;
};

// The "Generic Exception <text>" line every operation writes for a caught
// std::exception.
std::string GenericException(const std::exception &e);

} // namespace VNIC
} // namespace Zol
