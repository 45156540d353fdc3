/*
 * Builds the TPMLOG lines: Info, Warn and Error pick a level and a message label, and Write drops
 * the line when that level is off or else prints it with the class, function and id tail kept
 * since construction.
 */
#include "apptoken/tpmlogcontext.h"

#include "runtime/debuglog.h"

#include <exception>

namespace Zol {
namespace VNIC {

// className is kept as a pointer to its text, so that string has to outlive the context; a null
// functionName becomes empty text.
TPMLogContext::TPMLogContext(const zrsrv::String &className, const char *functionName, const zrsrv::String &hostAppId)
    : m_className(className.GetText()), m_functionName(functionName ? functionName : ""), m_idTail(hostAppId.Right(4))
{
}

void TPMLogContext::Info(const char *message) const
{
    Write(ZRV_DEBUG_TRACE, "InfoMessage", message);
}

void TPMLogContext::Warn(const char *message) const
{
    Write(ZRV_DEBUG_WARNING, "WarnMessage", message);
}

void TPMLogContext::Error(const char *message) const
{
    Write(ZRV_DEBUG_ERROR, "ErrorMessage", message);
}

void TPMLogContext::Write(int level, const char *kind, const char *message) const
{
    if (!IsDebugLevelEnabled(level))
        return;
    DebugPrint("TPMLOG %s::%s : hostAppId:\"XX%s\", %s:\"%s\"\n", m_className, m_functionName, m_idTail.GetText(), kind,
               message ? message : "");
}

void TPMLogContext::CaughtException(const char *unknownLine) const
{
    try {
        // With no active exception this rethrow would end the process through std::terminate.
        throw;
    } catch (const std::exception &e) {
        Error(GenericException(e));
    } catch (...) {
        Error(unknownLine);
    }
}

std::string GenericException(const std::exception &e)
{
    return std::string("Generic Exception ") + e.what();
}

} // namespace VNIC
} // namespace Zol
