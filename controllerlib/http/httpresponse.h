#pragma once
#include "http/httpheaderlist.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>

namespace zrsrv {

// One response. result is the library return code of the whole exchange:
// the HTTP client never writes it, the Redfish transports do.
class HttpResponse {
public:
    HttpResponse() = default;
    HttpResponse(const HttpResponse &other) = default;
    // Copies status, status text, headers and body; result stays.
    HttpResponse &operator=(const HttpResponse &other);

    // Status 0 and everything empty; result stays.
    void Reset();

    int32_t status = 0;
    String statusText;
    HttpHeaderList headers;
    String body;
    int32_t result = 0;
};

} // namespace zrsrv
