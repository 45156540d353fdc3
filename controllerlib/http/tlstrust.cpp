/*
 * Collects the trust anchors for a TLS connection from two environment variables and the files on
 * disk, reading them afresh at each call, so that a changed setting counts from the next connect
 * on.
 */
#include "http/tlstrust.h"

#include "runtime/systempath.h"

#include <cstdlib>
#include <sys/stat.h>

namespace zrsrv {

namespace {

const char *const kBuiltInCAFiles[] = {"/etc/zol-ca.pem", "/etc/bmc-ca.pem"};

bool IsFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TlsTrust TlsTrust::Current()
{
    TlsTrust trust;
    if (const char *ca = std::getenv(ZRV_TLS_CA_FILE_VARIABLE)) {
        if (*ca)
            trust.caFiles.push_back(SystemPath(ca));
    } else {
        for (const char *file : kBuiltInCAFiles) {
            const std::string path = SystemPath(file);
            // An absent built-in file must stay off the list, since Configured() counts entries,
            // not readable files.
            if (IsFile(path))
                trust.caFiles.push_back(path);
        }
    }
    const char *pin = std::getenv(ZRV_TLS_PINNED_CERTIFICATE_VARIABLE);
    if (pin && *pin)
        trust.pinnedCertificateFile = SystemPath(pin);
    return trust;
}

} // namespace zrsrv
