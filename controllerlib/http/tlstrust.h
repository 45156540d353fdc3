#pragma once
// What the TLS socket verifies a server against. The peer is verified
// whenever a trust anchor is configured, and only then:
//   - a pinned certificate (PEM file): the server's own certificate must be
//     exactly that one; it takes the place of the CA files when set;
//   - otherwise the CA files: the server's chain must end at one of them.
// Either way the server's certificate must name the host or address that
// was dialled. Both are deployment settings read at every connect:
//
//   PEVRA_ZOL_TLS_CA_FILE             one CA file instead of the built-in
//                                     ones; set but empty: no CA file
//   PEVRA_ZOL_TLS_PINNED_CERTIFICATE  the pinned certificate; unset or
//                                     empty: none
//
// The built-in CA files are the controller's trust files "/etc/zol-ca.pem"
// and "/etc/bmc-ca.pem", each when present. A file named by a variable
// counts as configured even when it cannot be read, so that a lost file
// refuses the peer instead of turning verification off. Every path goes
// through the system-path prefix.
#include <string>
#include <vector>

#define ZRV_TLS_CA_FILE_VARIABLE "PEVRA_ZOL_TLS_CA_FILE"
#define ZRV_TLS_PINNED_CERTIFICATE_VARIABLE "PEVRA_ZOL_TLS_PINNED_CERTIFICATE"

namespace zrsrv {

struct TlsTrust {
    std::vector<std::string> caFiles;
    std::string pinnedCertificateFile;

    bool Configured() const { return !pinnedCertificateFile.empty() || !caFiles.empty(); }

    // The settings in force now.
    static TlsTrust Current();
};

} // namespace zrsrv
