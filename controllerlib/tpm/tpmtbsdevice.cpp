#include "tpm/tpmtbsdevice.h"

#include "runtime/debuglog.h"
#include "runtime/systempath.h"

#include <tss2/tss2_tctildr.h>

#include <atomic>
#include <cstdlib>

namespace zrsrv {
namespace tpm {

namespace {

const char kConnectionVariable[] = "PEVRA_TPM_TCTI";
const char kDefaultConnection[] = "device:/dev/tpmrm0";
const char kDevicePrefix[] = "device:";

std::atomic<const TctiProvider *> g_provider{nullptr};

// The stack writes its own diagnostics to standard error unless told
// otherwise; the agent's console is no place for them. A value the user
// set wins.
void QuietStackLog()
{
    setenv("TSS2_LOG", "all+none", 0);
}

} // namespace

std::string TpmConnectionString()
{
    const char *configured = std::getenv(kConnectionVariable);
    return configured && *configured ? configured : kDefaultConnection;
}

std::string ResolveConnectionString(const std::string &connection)
{
    const size_t prefixLength = sizeof(kDevicePrefix) - 1;
    if (connection.compare(0, prefixLength, kDevicePrefix) != 0)
        return connection;
    return kDevicePrefix + SystemPath(connection.substr(prefixLength));
}

void SetTctiProvider(const TctiProvider *provider)
{
    g_provider.store(provider);
}

TpmTbsDevice::TpmTbsDevice() : TpmTbsDevice(TpmConnectionString()) {}

TpmTbsDevice::TpmTbsDevice(const std::string &connection)
    : m_connection(connection), m_tcti(nullptr), m_provider(nullptr)
{
}

TpmTbsDevice::~TpmTbsDevice()
{
    Close();
}

bool TpmTbsDevice::Connect()
{
    DebugTrace trace("TpmTbsDevice::Connect");
    if (m_tcti)
        return true;
    const std::string resolved = ResolveConnectionString(m_connection);
    trace.Arg("connection", resolved.c_str());
    if (const TctiProvider *provider = g_provider.load()) {
        m_tcti = provider->open(resolved, provider->user);
        m_provider = m_tcti ? provider : nullptr;
        return m_tcti != nullptr;
    }
    QuietStackLog();
    TSS2_TCTI_CONTEXT *tcti = nullptr;
    const TSS2_RC rc = Tss2_TctiLdr_Initialize(resolved.c_str(), &tcti);
    if (rc != TSS2_RC_SUCCESS || !tcti) {
        trace.Print(ZRV_DEBUG_ERROR, "cannot open the TPM interface: 0x%X\n", rc);
        return false;
    }
    m_tcti = tcti;
    return true;
}

void TpmTbsDevice::Close()
{
    if (!m_tcti)
        return;
    if (m_provider)
        m_provider->close(m_tcti, m_provider->user);
    else
        Tss2_TctiLdr_Finalize(&m_tcti);
    m_tcti = nullptr;
    m_provider = nullptr;
}

} // namespace tpm
} // namespace zrsrv
