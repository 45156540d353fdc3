/*
 * Assignment and Reset touch only what the peer answered; the defaulted copy constructor takes the
 * outcome of the exchange along too.
 */
#include "http/httpresponse.h"

namespace zrsrv {

HttpResponse &HttpResponse::operator=(const HttpResponse &other)
{
    if (this != &other) {
        status = other.status;
        statusText = other.statusText;
        headers = other.headers;
        body = other.body;
    }
    return *this;
}

void HttpResponse::Reset()
{
    status = 0;
    statusText.Reserve(0);
    headers.clear();
    body.Reserve(0);
}

} // namespace zrsrv
