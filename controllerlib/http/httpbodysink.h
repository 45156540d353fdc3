#pragma once
// Where the body of an answer meant to be large (a component file) goes as
// it arrives, instead of into the response: the HTTP client hands it on in
// pieces of one read step, for a sized, a chunked or a close-delimited body
// alike, so that the answer takes bounded memory whatever its length. A
// request carries one in HttpRequest::bodySink; its answer is then bounded
// by the low-speed rule instead of the whole-answer time-out.
#include "http/httpresponse.h"

#include <cstddef>

namespace zrsrv {

class HttpBodySink {
public:
    virtual ~HttpBodySink() = default;
    // The head of the answer has been read. True: its body comes to Write
    // and the response's body stays empty. False: the body is read into
    // the response as any answer's, under the client's cap (the small
    // document of a refusal, a redirect).
    virtual bool Accept(const HttpResponse &response) = 0;
    // The next bytes of the body, in order. False ends the answer as a
    // failure; the rest of the body is not read.
    virtual bool Write(const char *bytes, size_t length) = 0;
    // Whether the answer is to end now, as a failure (the process that
    // waits for it is stopping): asked after every piece and, while the
    // peer is silent, at least every NetSocket::kStopSliceMs.
    virtual bool Stopped() { return false; }
};

} // namespace zrsrv
