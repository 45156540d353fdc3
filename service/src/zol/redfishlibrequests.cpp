// The request side of the controller client: the HTTP verbs, the gzip
// upload, the result codes the adapter works with, and the one entry that
// dispatches, validates and logs in again at most once.
#include "zol/redfishlib.h"

#include "zol/redfishliblog.h"

#include "constants/controllerops.h"

#include <cstring>
#include <strings.h>

namespace {

bool same(const QString &text, const QString &other) { return text.compare(other, Qt::CaseInsensitive) == 0; }

bool isTransfer(const QString &operation)
{
    return same(operation, CONTROLLER_OP_BLOB) || same(operation, CONTROLLER_OP_DOWNLOAD);
}

// The status an exchange is judged by: its answer's own when the answer was
// read whole (a success, or a status the client turned into a code of its
// own), else none, as for a request that got no answer. A status line
// followed by a broken connection, a read time-out or a body over the cap
// answers nothing, and its 200 must not pass for a success.
int judgedStatus(const zrsrv::HttpResponse &response)
{
    const bool whole = response.result == ZRSRV_RC_Success || response.result == ZRSRV_RC_HttpErrorStatus ||
                       response.result == ZRSRV_RC_AccessDenied;
    return whole ? response.status : 0;
}

} // namespace

int CRedfishLib::mapChannelResult(int code)
{
    switch (code) {
    case 0:
        return 0;
    case -13:
        return 128;
    case -8:
        return 125;
    case -5:
        return 124;
    default:
        return 1;
    }
}

int CRedfishLib::mapVnicResult(int code)
{
    switch (code) {
    case 0:
        return 0;
    case -11:
        return 131;
    default:
        return 1;
    }
}

int CRedfishLib::mapResult(int code)
{
    // Never re-runs detection: an undetected controller maps as a network one.
    if (m_zolTypeDetected && m_zolType < 7)
        return mapChannelResult(code);
    return mapVnicResult(code);
}

void CRedfishLib::logTransactionFailure(int auditChannel)
{
    if (!m_response.failure.IsEmpty())
        REDFISH_LIB_ERROR(QStringLiteral("The transaction failed: %1")
                              .arg(QString::fromUtf8(m_response.failure.GetText(),
                                                     static_cast<int>(m_response.failure.GetLength()))));
    if (m_client.lastError != ZRSRV_RC_HttpErrorStatus)
        return;
    REDFISH_LIB_ERROR(QStringLiteral("HTTP status: %1").arg(m_response.status));
    REDFISH_LIB_LOG_AUDIT(CLogger::Info,
                          QStringLiteral("HTTP status output is: %1")
                              .arg(QString::fromUtf8(m_response.statusText.GetText(),
                                                     static_cast<int>(m_response.statusText.GetLength()))),
                          auditChannel);
}

QByteArray CRedfishLib::responseBody() const
{
    const char *text = m_response.body.GetText();
    const size_t length = m_response.body.GetLength();
    const void *nul = std::memchr(text, '\0', length);
    return QByteArray(text, static_cast<int>(nul ? static_cast<const char *>(nul) - text : length));
}

QString CRedfishLib::etagOf(const zrsrv::HttpResponse &response)
{
    for (size_t i = 0; i < response.headers.Count(); ++i) {
        const StringPair &pair = response.headers.At(i);
        if (pair.first.GetLength() != 4 || strncasecmp(pair.first.GetText(), "ETag", 4) != 0)
            continue;
        const QString value =
            QString::fromUtf8(pair.second.GetText(), static_cast<int>(pair.second.GetLength()));
        return value.contains(QLatin1Char('"')) ? value.split(QLatin1Char('"')).value(1) : value;
    }
    return QString();
}

int CRedfishLib::transact(const char *method, const QString &link, const zrsrv::HttpHeaderList *headers,
                          const QByteArray *body)
{
    m_response.Reset();
    m_response.requestSent = 0;
    const QByteArray path = link.toUtf8();
    const void *bytes = body ? static_cast<const void *>(body->constData()) : nullptr;
    const size_t length = body ? static_cast<size_t>(body->size()) : 0;
    return m_client.Transaction(method, path.constData(), headers, bytes, length, &m_response);
}

bool CRedfishLib::repeatsSafely(const QString &operation)
{
    return !same(operation, CONTROLLER_OP_POST) && !same(operation, CONTROLLER_OP_PATCH) &&
           !same(operation, CONTROLLER_OP_DELETE);
}

bool CRedfishLib::answerLost()
{
    return m_response.requestSent && judgedStatus(m_response) == 0;
}

int CRedfishLib::rawGet(const QString &link)
{
    const int result = transact("GET", link, nullptr, nullptr);
    if (result == 0)
        return 0;
    REDFISH_LIB_ERROR(QStringLiteral("Error value from Transaction is : %1 and error name is: %2 on thr link: %3")
                          .arg(result)
                          .arg(errorText(result), CGlobal::maskAllUriCredentials(link)));
    const int mapped = mapResult(result);
    logTransactionFailure(CLogger::RunAudit);
    return mapped;
}

int CRedfishLib::rawSend(const QString &method, const QString &link, const QString &body)
{
    const QByteArray bytes = body.toUtf8();
    const int result = transact(method.toLatin1().constData(), link, &m_providerHeaders, &bytes);
    if (result == 0)
        return 0;
    REDFISH_LIB_ERROR(QStringLiteral("Error value from Transaction is : %1 and error name is is: %2 on the link: %3")
                          .arg(result)
                          .arg(errorText(result), CGlobal::maskAllUriCredentials(link)));
    REDFISH_LIB_INFO(QStringLiteral("Content provided for the Transaction is : %1").arg(CGlobal::maskAllUriCredentials(body)));
    const int mapped = mapResult(result);
    logTransactionFailure(CLogger::RunAudit);
    return mapped;
}

int CRedfishLib::rawDelete(const QString &link)
{
    const int result = transact("DELETE", link, &m_providerHeaders, nullptr);
    if (result == 0)
        return 0;
    REDFISH_LIB_ERROR(QStringLiteral("Error value from Transaction is : %1 and error name is is: %2 on the link: %3 ")
                          .arg(result)
                          .arg(errorText(result), CGlobal::maskAllUriCredentials(link)));
    const int mapped = mapResult(result);
    logTransactionFailure(CLogger::RunAudit);
    return mapped;
}

int CRedfishLib::putGzipContent(const QString &link, const char *body, int length, bool isRedfish)
{
    zrsrv::HttpHeaderList headers;
    headers.set("X-QMTL-NORVA-PROVIDER-ID", isRedfish ? "PEVRA-PROVIDER" : "ZRPEVRA-PROVIDER", true);
    headers.set("Content-Encoding", "gzip", true);
    headers.set("Content-Type", "application/json", true);
    const QByteArray bytes = body && length > 0 ? QByteArray(body, length) : QByteArray();
    const int result = transact("PUT", link, &headers, &bytes);
    if (result == 0)
        return validateOutput(CONTROLLER_OP_PUT, m_response.status, responseBody());
    REDFISH_LIB_ERROR(QStringLiteral("Error value from Transaction is : %1 and error name is is %2")
                          .arg(result)
                          .arg(errorText(result)));
    const int mapped = mapResult(result);
    logTransactionFailure(CLogger::NoAudit);
    return mapped;
}

int CRedfishLib::validateOutput(const QString &operation, int httpStatus, const QByteArray &output)
{
    REDFISH_LIB_INFO(QStringLiteral("In validateOutput(),operation=%1 httpreturncode = %2").arg(operation).arg(httpStatus));
    int result = 32;
    if (isTransfer(operation)) {
        result = 0;
    } else {
        switch (httpStatus) {
        case 200:
            // Only the name as the adapter writes it: a GET must answer an object.
            result = operation == CONTROLLER_OP_GET && !output.contains('{') ? 23 : 0;
            break;
        case 201:
            result = 0;
            break;
        case 412:
            result = 17;
            break;
        case 500:
            result = 18;
            break;
        case 204:
            result = 20;
            break;
        case 400:
            result = 21;
            break;
        case 401:
            result = 22;
            break;
        case 404:
            result = 72;
            break;
        case 415:
            result = 99;
            break;
        default:
            result = 32;
            break;
        }
    }
    REDFISH_LIB_INFO(QStringLiteral("Return value from validateOutput() is %1").arg(result));
    return result;
}

int CRedfishLib::executeRedfishCall(const QString &operation, const QString &link, const QString &body,
                                    QByteArray &output, QString &etag, int retry)
{
    REDFISH_LIB_LOG_AUDIT(CLogger::Info,
                          QStringLiteral("In executeRedfishCall(), the operation is %1 the link is %2")
                              .arg(operation, CGlobal::maskAllUriCredentials(link)),
                          CLogger::RunAudit);
    int result = 1;
    if (same(operation, CONTROLLER_OP_GET)) {
        result = rawGet(link);
    } else if (same(operation, CONTROLLER_OP_POST)) {
        result = rawSend(QStringLiteral("POST"), link, body);
    } else if (same(operation, CONTROLLER_OP_PATCH)) {
        result = rawSend(QStringLiteral("PATCH"), link, body);
    } else if (same(operation, CONTROLLER_OP_PUT)) {
        result = rawSend(QStringLiteral("PUT"), link, body);
    } else if (same(operation, CONTROLLER_OP_DOWNLOAD)) {
        if (isZolSevenOrLater())
            result = downloadComponent(link, body);
        else if (m_zolTypeDetected && (m_zolType == 5 || m_zolType == 6))
            result = downloadComponentOverChannel(link, body);
        else
            result = 1;
    } else if (same(operation, CONTROLLER_OP_DELETE)) {
        result = rawDelete(link);
    } else if (same(operation, CONTROLLER_OP_BLOB)) {
        result = executeBlobCommand(link, output);
    } else {
        REDFISH_LIB_ERROR(QStringLiteral("The provided operation does not correspond to any of the existing calls"));
        return 1;
    }
    etag = etagOf(m_response);

    if (isZolSevenOrLater()) {
        if (!isTransfer(operation)) {
            if (result == 131)
                return result;
            output = responseBody();
            result = validateOutput(operation, judgedStatus(m_response), output);
        }
        if (result != 22 || m_vnicSessionInvalid)
            return result;
        // The library refuses a login while the token is held; a failed
        // re-login leaves the session invalid and the owner starts over.
        const int relogin = login();
        if (relogin != 0) {
            REDFISH_LIB_ERROR(QStringLiteral("Error value from re-login is : %1 and error name is: %2")
                                  .arg(relogin)
                                  .arg(errorText(relogin)));
            if (!m_userName.isEmpty() && !m_password.isEmpty())
                REDFISH_LIB_ERROR(QStringLiteral("Invalid Credentials."));
            return 22;
        }
        if (retry > 0)
            return 22;
        output.clear();
        return executeRedfishCall(operation, link, body, output, etag, 1);
    }

    if (!m_zolTypeDetected || (m_zolType != 5 && m_zolType != 6)) {
        REDFISH_LIB_ERROR(QStringLiteral("Invalid zoL type detected."));
        return result;
    }
    if (!isTransfer(operation) && result != 124 && result != 125 && result != 128) {
        output = responseBody();
        result = validateOutput(operation, judgedStatus(m_response), output);
    }
    QString state;
    getSecurityState(state);
    const bool hasLogin = (!m_userName.isEmpty() && !m_password.isEmpty()) || !m_certificatePath.isEmpty();
    const bool relogin = result == 22 || result == 124 || (result == 125 && hasLogin) ||
                         (result == 128 && state != QLatin1String("Production"));
    if (!relogin)
        return result;
    // The channel is made good again all the same; only the request, gone
    // out and unanswered, is not sent a second time.
    const bool carriedOutMaybe = !repeatsSafely(operation) && answerLost();
    m_client.Reset();
    if (login() != 0) {
        REDFISH_LIB_ERROR(QStringLiteral("Unable to login to Zol"));
        return result;
    }
    if (retry >= 1 || carriedOutMaybe)
        return result;
    output.clear();
    return executeRedfishCall(operation, link, body, output, etag, 1);
}
