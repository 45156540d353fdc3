// The user-and-password and certificate logins of the Redfish client over an
// HTTPS connection that answers with the input (its first byte picks the
// login): a login succeeds only with a session token from a success status,
// a failed one leaves no session behind, and a certificate session's last
// path segment is stored in lower case.
#include "../support/memorysocket.h"
#include "crypto/publickeycontext.h"
#include "fuzzsupport.h"
#include "redfish/client.h"
#include "redfish/networktransport.h"

#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static zrsrv::crypto::PublicKeyContext keyContext;
    zrsrv::HttpClient::SetMaxBodySize(1 << 20);
    const bool certificate = data[0] & 1;
    auto wire = std::make_shared<MemoryWire>(fuzzsupport::Bytes(data + 1, size - 1));
    redfish::Client client;
    fuzzsupport::Check(client.InstallTransport(new redfish::NetworkTransport(&client, "https://bmc",
                                                                             new MemorySocket(wire))) == 0,
                       "transport refused");
    ZRSRV_RC rc;
    if (certificate) {
        Credentials credentials;
        std::memset(&credentials, 0, sizeof credentials);
        credentials.CredentialType = KIVO_CredentialType_PublicKey;
        credentials.pKeyContext = &keyContext;
        rc = client.Login(&credentials);
    } else {
        rc = client.Login("operator", "s3cret");
    }
    fuzzsupport::Check(rc == client.lastError, "the result differs between its places");
    fuzzsupport::Check((rc == ZRSRV_RC_Success) == !client.authToken.IsEmpty(),
                       "a login without a session, or a failed login with one");
    if (rc != ZRSRV_RC_Success)
        fuzzsupport::Check(client.sessionLocation.IsEmpty(), "a failed login left a session location");
    const std::string sent = wire->sent;
    fuzzsupport::Check(sent.rfind(certificate ? "GET /html/login_cert.html " : "POST /redfish/v1/SessionService/Sessions/ ",
                                  0) == 0,
                       "the login request", sent.substr(0, 80));
    if (certificate && rc == ZRSRV_RC_Success) {
        const std::string location(client.sessionLocation.GetText(), client.sessionLocation.GetLength());
        size_t end = location.size();
        if (end && location[end - 1] == '/')
            --end;
        const size_t slash = location.rfind('/', end ? end - 1 : 0);
        if (slash != std::string::npos && slash != 0)
            for (size_t i = slash; i < location.size(); ++i)
                fuzzsupport::Check(!(location[i] >= 'A' && location[i] <= 'Z'), "upper case in the last segment",
                                   location);
    }
    client.logoutOnDestroy = 0;
    return 0;
}
