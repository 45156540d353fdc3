#pragma once
// A stand-in for the controller client: it takes CRedfishLib's part in the
// REST data service adapter and carries each REST verb to the simulated
// controller's HTTPS front end with the library's HTTP client, answering
// the result codes the controller client answers. Detection, the app
// account and the logins are what the test's Controller says; a session is
// a token of the stand-in's own, sent as X-Auth-Token (the simulated data
// service takes any token it has not expired).
//
//   zolsimclient::Controller controller;
//   controller.url = sim.HttpsUrl();
//   zolsimclient::Adapter adapter(controller);   // a CNORVAAdapter
//   adapter.performOperation("rawget", uri, response, etag, CHIntent());
#include "hintent/hintent.h"
#include "http/httpclient.h"
#include "http/url.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

namespace zolsimclient {

inline std::string Text(const zrsrv::String &s) { return std::string(s.GetText(), s.GetLength()); }

inline long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// What the simulated controller is like, and what became of the stand-ins
// the adapter made for it. The test keeps it; the stand-ins write to it.
struct Controller
{
    std::string url;        // the HTTPS front end, ZolSim::HttpsUrl()
    bool detected = true;   // detection succeeds
    int type = 7;           // the controller type detection finds
    bool appAccount = true; // the app id is held in the app-token store
    float version = 0;      // firmware version (with type as the generation)
    bool versionReadable = true;
    int callDelayMs = 0;    // real time each call takes before its request

    int made = 0;                                          // stand-ins made
    std::vector<std::pair<QString, QString>> madeWith;     // their credentials
    std::vector<std::pair<QString, QString>> certificates; // certificate paths handed over
    int sessions = 0;                                      // sessions opened
    int tokenHandOvers = 0;                                // setQuilletAuthToken calls
    std::vector<long long> callStarts;                     // MonotonicNs() of each call
    std::atomic<int> inside{0};                            // calls running now
    std::atomic<bool> overlapped{false};                   // two ever ran at once
};

class RedfishLib : public CRedfishLib
{
public:
    RedfishLib(Controller &controller, const QString &userName, const QString &password, bool isRedfish,
               const QString &certificatePath, const QString &privateKeyPath, const QString &privateKeyPassword)
        : CRedfishLib(userName, password, isRedfish, certificatePath, privateKeyPath, privateKeyPassword,
                      Start::MaterialOnly),
          m_controller(controller),
          m_userName(userName),
          m_password(password),
          m_isRedfish(isRedfish)
    {
        ++controller.made;
        controller.madeWith.emplace_back(userName, password);
        controller.certificates.emplace_back(certificatePath, privateKeyPath);
        m_appAccount = controller.appAccount;
        // The logins as the controller would allow them: the app id or the
        // credentials on the virtual NIC, the channel's own on types 5, 6.
        if (controller.detected && controller.type >= 7) {
            if (m_appAccount || (!userName.isEmpty() && !password.isEmpty())) {
                openSession();
                m_vnicSessionValid = true;
            }
        } else if (controller.detected && (controller.type == 5 || controller.type == 6)) {
            openSession();
        }
        zrsrv::URL target;
        target.Parse(controller.url.c_str());
        m_http.Connect(target);
    }

    bool isZolTypeDetected() override { return m_controller.detected; }
    bool isZolSevenOrLater() override { return m_controller.detected && m_controller.type >= 7; }
    bool checkAppAccount(bool refresh) override
    {
        if (refresh)
            m_appAccount = m_controller.appAccount;
        return m_appAccount;
    }
    bool appAccountExists() override { return m_vnicSessionValid || checkAppAccount(true); }
    void setAppAccountCreated(bool created) override { m_appAccount = created; }
    void setAppAccountRemoved(bool removed) override { m_appAccount = !removed; }
    bool isSessionValid() override { return m_vnicSessionValid; }
    void setQuilletAuthToken() override { ++m_controller.tokenHandOvers; }
    void setZolCredentials(const QString &userName, const QString &password) override
    {
        if (userName.isEmpty() || password.isEmpty())
            return;
        m_userName = userName;
        m_password = password;
    }
    void setZolCertificate(const QString &certificatePath, const QString &privateKeyPath, const QString &) override
    {
        m_controller.certificates.emplace_back(certificatePath, privateKeyPath);
    }
    int getZolFirmwareVersion(int &generation, float &version) override
    {
        if (!m_controller.versionReadable)
            return 1;
        generation = m_controller.type;
        version = m_controller.version;
        return 0;
    }

    int executeRedfishCall(const QString &operation, const QString &link, const QString &body, QByteArray &output,
                           QString &etag, int) override
    {
        if (m_controller.inside.fetch_add(1) > 0)
            m_controller.overlapped = true;
        m_controller.callStarts.push_back(MonotonicNs());
        if (m_controller.callDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_controller.callDelayMs));
        const int result = call(operation, link, body, output, etag);
        m_controller.inside.fetch_sub(1);
        return result;
    }

private:
    struct Answer
    {
        int status = 0; // 0: no response
        zrsrv::HttpResponse response;
    };

    void openSession()
    {
        m_token = "stand-in-session-" + std::to_string(++m_controller.sessions);
    }

    int call(const QString &operation, const QString &link, const QString &body, QByteArray &output, QString &etag)
    {
        const QString name = operation.toLower();
        // Without a detected type no transport exists.
        if (!m_controller.detected)
            return 131;
        Answer answer;
        if (name == QLatin1String("rawget")) {
            answer = send("GET", link, nullptr, false);
        } else if (name == QLatin1String("rawpost") || name == QLatin1String("rawpatch") ||
                   name == QLatin1String("rawput")) {
            // The client refuses a send without a body: nothing goes out.
            if (!body.isEmpty()) {
                const QByteArray bytes = body.toUtf8();
                answer = send(name.mid(3).toUpper().toLatin1().constData(), link, &bytes, true);
            }
        } else if (name == QLatin1String("rawdelete")) {
            answer = send("DELETE", link, nullptr, true);
        } else if (name == QLatin1String("downloadcomp")) {
            return download(link, body);
        } else {
            // BLOB-store command lines are not carried by this stand-in.
            return 1;
        }
        etag = CRedfishLib::etagOf(answer.response);
        if (!isZolSevenOrLater() && answer.status == 401)
            return 125; // access denied over the host channel
        output = QByteArray(answer.response.body.GetText(), static_cast<int>(answer.response.body.GetLength()));
        return validate(operation, answer.status, output);
    }

    Answer send(const char *method, const QString &link, const QByteArray *body, bool provider)
    {
        zrsrv::HttpRequest request;
        request.method = method;
        request.path = link.toUtf8().constData();
        if (!m_token.empty())
            request.headers.set("X-Auth-Token", m_token.c_str(), true);
        if (provider)
            request.headers.set("X-QMTL-NORVA-PROVIDER-ID", m_isRedfish ? "PEVRA-PROVIDER" : "ZRPEVRA-PROVIDER",
                                true);
        if (body) {
            request.headers.set("Content-Type", "application/json", true);
            request.body.Assign(body->constData(), static_cast<size_t>(body->size()));
        }
        Answer answer;
        if (m_http.SendRequest(request) == ZRSRV_RC_Success && m_http.ReceiveResponse(answer.response) == ZRSRV_RC_Success)
            answer.status = answer.response.status;
        else
            m_http.Close();
        return answer;
    }

    int download(const QString &component, const QString &destination)
    {
        const Answer answer = send("GET", QStringLiteral("/fwrepo/") + component, nullptr, false);
        if (answer.status < 200 || answer.status > 299)
            return 1;
        QFile file(CSystemPath::resolve(destination));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        const qint64 length = static_cast<qint64>(answer.response.body.GetLength());
        return file.write(answer.response.body.GetText(), length) == length ? 0 : 1;
    }

    static int validate(const QString &operation, int status, const QByteArray &output)
    {
        switch (status) {
        case 200:
            return operation == QLatin1String("rawget") && !output.contains('{') ? 23 : 0;
        case 201:
            return 0;
        case 204:
            return 20;
        case 400:
            return 21;
        case 401:
            return 22;
        case 404:
            return 72;
        case 412:
            return 17;
        case 415:
            return 99;
        case 500:
            return 18;
        default:
            return 32;
        }
    }

    Controller &m_controller;
    QString m_userName, m_password;
    bool m_isRedfish;
    bool m_appAccount = false;
    bool m_vnicSessionValid = false;
    std::string m_token;
    zrsrv::HttpClient m_http;
};

// The adapter with the stand-in in CRedfishLib's place.
class Adapter : public CNORVAAdapter
{
public:
    explicit Adapter(Controller &controller, bool isRedfish = true)
        : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, isRedfish), m_controller(controller)
    {
    }

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &userName, const QString &password, bool isRedfish,
                                               const QString &certificatePath, const QString &privateKeyPath,
                                               const QString &privateKeyPassword) override
    {
        return std::unique_ptr<CRedfishLib>(new RedfishLib(m_controller, userName, password, isRedfish,
                                                           certificatePath, privateKeyPath, privateKeyPassword));
    }

private:
    Controller &m_controller;
};

} // namespace zolsimclient
