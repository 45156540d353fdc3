#pragma once
#include "http/httpclient.h"

namespace zrsrv {

// Target, credentials and default headers of a client; the part of Connect
// that records the target.
class HttpClientImplCommon : public HttpClient::ImplBase {
public:
    HttpClientImplCommon();
    ~HttpClientImplCommon() override;
    HttpClientImplCommon(const HttpClientImplCommon &) = delete;
    HttpClientImplCommon &operator=(const HttpClientImplCommon &) = delete;

    ZRSRV_RC UseCredentials(const Credentials &credentials) override;
    ZRSRV_RC Connect(const URL &target) override;
    void SetHeader(const char *name, const char *value) override;

protected:
    uint8_t m_ready;
    uint8_t m_useTls = 0;
    uint32_t m_port = 0;
    String m_host;
    CredentialSet m_credentials;
    HttpHeaderList m_defaultHeaders;
};

} // namespace zrsrv
