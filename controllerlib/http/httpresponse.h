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
    // Copies status, status text, headers and body; result, requestSent
    // and failure stay.
    HttpResponse &operator=(const HttpResponse &other);

    // Status 0 and everything empty; result, requestSent and failure stay.
    void Reset();

    int32_t status = 0;
    String statusText;
    HttpHeaderList headers;
    String body;
    int32_t result = 0;
    // A request that went out may have been carried out, whatever became of
    // its answer.
    uint8_t requestSent = 0;
    // Why the exchange failed, in words that name the peer (its framing,
    // a cut body, which time-out ran out and its length): the HTTP client's
    // LastFailure, written with result by the transports; empty after a
    // success and where nothing more than result is known.
    String failure;
};

} // namespace zrsrv
