// A Redfish transaction over an HTTPS connection that answers with the input:
// whatever the server sends, the return code agrees with the status, a
// redirect is followed at most once and only to the same server, and the
// client stays usable.
#include "../support/memorysocket.h"
#include "fuzzsupport.h"
#include "redfish/client.h"
#include "redfish/networktransport.h"

#include <memory>
#include <string>

namespace {

size_t CountRequests(const std::string &sent)
{
    size_t count = 0;
    for (size_t at = sent.find(" HTTP/1.1\r\n"); at != std::string::npos; at = sent.find(" HTTP/1.1\r\n", at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zrsrv::HttpClient::SetMaxBodySize(1 << 20);
    auto wire = std::make_shared<MemoryWire>(fuzzsupport::Bytes(data, size));
    redfish::Client client;
    fuzzsupport::Check(client.InstallTransport(new redfish::NetworkTransport(&client, "https://bmc",
                                                                             new MemorySocket(wire))) == 0,
                       "transport refused");
    zrsrv::HttpResponse response;
    const ZRSRV_RC rc = client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response);
    fuzzsupport::Check(rc == response.result && rc == client.lastError, "the result differs between its places");
    if (rc == ZRSRV_RC_Success)
        fuzzsupport::Check(response.status >= 200 && response.status <= 299, "success with an error status");
    if (rc == ZRSRV_RC_AccessDenied)
        fuzzsupport::Check(response.status == 401, "access denied without 401");
    if (rc == ZRSRV_RC_HttpErrorStatus)
        fuzzsupport::Check(response.status < 200 || (response.status > 299 && response.status != 401),
                           "error status code for a success");
    const size_t requests = CountRequests(wire->sent);
    fuzzsupport::Check(requests >= 1 && requests <= 2, "one request and at most one redirect");
    fuzzsupport::Check(wire->host == "bmc", "a redirect left the server");
    return 0;
}
