#pragma once
// The controller library's process-wide state back as a fresh process has
// it: what the controller's status said, the stored credentials, the kept
// generation and command sequence, the SMBIOS reader and the virtual NIC's
// accepted record and details, the health log's token, counts and
// sequence, the debug log and every replaced seam.
// Call with no channel open (FreshProcess does, before each test).
#include "apptoken/vitalfilelock.h"
#include "channel/jzvci.h"
#include "channel/kivo.h"
#include "../../controllerlib/commands/command.h"
#include "../../controllerlib/commands/zol.h"
#include "crypto/publickeycontext.h"
#include "healthlog/quillet.h"
#include "runtime/clock.h"
#include "runtime/debuglog.h"
#include "runtime/memory.h"
#include "security/kivosecurity.h"
#include "smbios/smbios.h"
#include "vnic/vnic.h"

namespace testsupport {

inline void ResetControllerLibrary()
{
    KIVOSEC::ForgetProcessState();
    Zol::ForgetGeneration();
    YOLF::COMMAND::ForgetSequence();
    ForgetProcessSMBIOS();
    Zol::VNIC::ForgetProcessState();
    ForgetQuilletState();
    DebugLogReset();
    KivoSetDefaultRecvTimeout(KIVO_DEFAULT_RECV_TIMEOUT_MS);
    zrsrv::crypto::PublicKeyContext::SetFactoryDefaultIssuer(nullptr);
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
    JzvCiSetSystemCalls(nullptr);
    SetAllocObserver(nullptr);
    Zol::VNIC::VitalFileLock::SetWaiter(nullptr);
}

} // namespace testsupport
