#pragma once
#include "http/httpheaderlist.h"
#include "runtime/zrsrvstring.h"

namespace zrsrv {

// One request of the HTTP client and the Redfish transports. The body length
// is the string's length; 0 means no body.
struct HttpRequest {
    String method;
    String path;
    HttpHeaderList headers;
    String body;
};

} // namespace zrsrv
