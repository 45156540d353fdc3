#pragma once
#include "http/httpbodysink.h"
#include "http/httpheaderlist.h"
#include "runtime/zrsrvstring.h"

#include <cstdint>

namespace zrsrv {

// One request of the HTTP client and the Redfish transports. The body length
// is the string's length; 0 means no body.
struct HttpRequest {
    String method;
    String path;
    HttpHeaderList headers;
    String body;
    // The most bytes the answer's body may have, for an answer that is
    // meant to be large (a component file); 0: the HTTP client's cap
    // (HttpClient::GetMaxBodySize), which suits every JSON answer, or no
    // cap for a body that goes to the sink. Only the HTTP client reads it.
    uint64_t maxBodySize = 0;
    // Where the answer's body goes instead of the response (not owned; it
    // must outlive the exchange); null: into the response.
    HttpBodySink *bodySink = nullptr;
};

} // namespace zrsrv
