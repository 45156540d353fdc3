#pragma once
// The connection to the host's TPM: a transmission interface (TCTI) of
// tpm2-tss opened from a connection string. The string is a setting:
// PEVRA_TPM_TCTI when set and not empty, else "device:/dev/tpmrm0" (the
// kernel's resource manager). It has the TCTI loader's form, "name:config"
// ("swtpm:host=127.0.0.1,port=2321", "tabrmd:", "device:/dev/tpm0"); a
// device path is put under the root prefix like every system path.
#include <tss2/tss2_tcti.h>

#include <string>

namespace zrsrv {
namespace tpm {

// The connection string in use (see above), device path not yet prefixed.
std::string TpmConnectionString();
// The string as the loader gets it: a "device:" path under the root prefix.
std::string ResolveConnectionString(const std::string &connection);

// Opens transmission interfaces in place of the loader; tests install one
// to put an in-process TPM behind the layer. open gets the connection
// string and returns null on failure; close releases what open made.
struct TctiProvider {
    TSS2_TCTI_CONTEXT *(*open)(const std::string &connection, void *user);
    void (*close)(TSS2_TCTI_CONTEXT *tcti, void *user);
    void *user;
};
// Null restores the loader. The provider must outlive every device that
// it opened.
void SetTctiProvider(const TctiProvider *provider);

class TpmTbsDevice {
public:
    TpmTbsDevice();
    explicit TpmTbsDevice(const std::string &connection);
    ~TpmTbsDevice();
    TpmTbsDevice(const TpmTbsDevice &) = delete;
    TpmTbsDevice &operator=(const TpmTbsDevice &) = delete;

    // Opens the interface; false when it cannot be opened (no device, no
    // simulator listening, a string the loader does not know). Connecting
    // a connected device is true and changes nothing.
    bool Connect();
    // Releases the interface; nothing when not connected.
    void Close();

    bool IsConnected() const { return m_tcti != nullptr; }
    TSS2_TCTI_CONTEXT *Tcti() const { return m_tcti; }
    const std::string &ConnectionString() const { return m_connection; }

private:
    std::string m_connection;
    TSS2_TCTI_CONTEXT *m_tcti;
    const TctiProvider *m_provider; // the one that opened m_tcti, or null for the loader
};

} // namespace tpm
} // namespace zrsrv
