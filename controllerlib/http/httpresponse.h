#pragma once
#include "http/httpheaderlist.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>

namespace zrsrv {

// One response. result is the library return code of the whole exchange,
// and requestSent whether the request left whole before it failed, if it
// did: the HTTP client writes neither, the Redfish transports do.
class HttpResponse {
public:
    HttpResponse() = default;
    HttpResponse(const HttpResponse &other) = default;
    // Copies status, status text, headers and body; result and requestSent
    // stay.
    HttpResponse &operator=(const HttpResponse &other);

    // Status 0 and everything empty; result and requestSent stay.
    void Reset();

    int32_t status = 0;
    String statusText;
    HttpHeaderList headers;
    String body;
    int32_t result = 0;
    // A request that went out may have been carried out, whatever became of
    // its answer.
    uint8_t requestSent = 0;
};

} // namespace zrsrv
