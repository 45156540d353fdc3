#pragma once
// A stand-in for the controller client: it takes CRedfishLib's part in the
// REST data service adapter and carries each REST verb to the simulated
// controller's HTTPS front end with the library's HTTP client, answering
// the result codes the controller client answers. Detection, the app
// account and the logins are what the test's Controller says; a session is
// a token of the stand-in's own, sent as X-Auth-Token (the simulated data
// service takes any token it has not expired). BLOB-store command lines
// ("zrgooey": --list, --delete, --write) go to the simulated controller's
// BLOB store over a host channel of their own, without channel security; a
// write reads its file under the agent's root.
//
//   zolsimclient::Controller controller;
//   controller.url = sim.HttpsUrl();
//   zolsimclient::Adapter adapter(controller);   // a CNORVAAdapter
//   adapter.performOperation("rawget", uri, response, etag, CHIntent());
#include "blob/blob.h"
#include "channel/kivo.h"
#include "constants/controllerops.h"
#include "hintent/hintent.h"
#include "http/httpclient.h"
#include "security/kivosecurity.h"
#include "http/url.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <functional>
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
    // The controller's version text ("Zol 4 version 2.10"); when set, type
    // and version are read from it as the controller client reads them.
    std::string versionText;
    // The security state the host channel reports (types below 7); empty:
    // it cannot be read.
    std::string channelSecurityState = "Production";
    int callDelayMs = 0;    // real time each call takes before its request

    int made = 0;                                          // stand-ins made
    std::vector<std::pair<QString, QString>> madeWith;     // their credentials
    std::vector<std::pair<QString, QString>> certificates; // certificate paths handed over
    int sessions = 0;                                      // sessions opened
    int tokenHandOvers = 0;                                // setQuilletAuthToken calls
    int gzipPuts = 0;                                      // putGzipContent calls
    std::function<void(const QString &link)> beforeGzipPut; // runs as each one starts
    std::vector<long long> callStarts;                     // MonotonicNs() of each call
    std::vector<std::string> blobCommands;                 // BLOB command lines, in order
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
        if (!m_controller.versionText.empty()) {
            const QRegularExpressionMatch match = QRegularExpression(CONTROLLER_VERSION_REGEX)
                                                      .match(QString::fromStdString(m_controller.versionText));
            if (!match.hasMatch())
                return 1;
            generation = match.captured(1).toInt();
            version = match.captured(2).toFloat();
            return 0;
        }
        generation = m_controller.type;
        version = m_controller.version;
        return 0;
    }
    int getSecurityState(QString &state) override
    {
        if (!m_controller.channelSecurityState.empty())
            state = QString::fromStdString(m_controller.channelSecurityState);
        return state.isEmpty() ? 1 : 0;
    }
    // The compressed body as it is, with the provider and encoding headers
    // of its own; any status outside 2xx is a failed transaction (1).
    int putGzipContent(const QString &link, const char *body, int length, bool isRedfish) override
    {
        ++m_controller.gzipPuts;
        if (m_controller.beforeGzipPut)
            m_controller.beforeGzipPut(link);
        if (!m_controller.detected)
            return 131;
        if (!body || length <= 0)
            return 1;
        zrsrv::HttpRequest request;
        request.method = "PUT";
        request.path = link.toUtf8().constData();
        if (!m_token.empty())
            request.headers.set("X-Auth-Token", m_token.c_str(), true);
        request.headers.set("X-QMTL-NORVA-PROVIDER-ID", isRedfish ? "PEVRA-PROVIDER" : "ZRPEVRA-PROVIDER", true);
        request.headers.set("Content-Encoding", "gzip", true);
        request.headers.set("Content-Type", "application/json", true);
        request.body.Assign(body, static_cast<size_t>(length));
        zrsrv::HttpResponse response;
        if (m_http.SendRequest(request) != ZRSRV_RC_Success || m_http.ReceiveResponse(response) != ZRSRV_RC_Success) {
            m_http.Close();
            return 1;
        }
        if (response.status < 200 || response.status > 299)
            return 1;
        return validate(QStringLiteral("rawput"), response.status,
                        QByteArray(response.body.GetText(), static_cast<int>(response.body.GetLength())));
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
        } else if (name == QLatin1String("zrgooey")) {
            return blobCommand(link, output);
        } else {
            return 1;
        }
        etag = CRedfishLib::etagOf(answer.response);
        if (!isZolSevenOrLater() && answer.status == 401)
            return 125; // access denied over the host channel
        output = QByteArray(answer.response.body.GetText(), static_cast<int>(answer.response.body.GetLength()));
        return validate(operation, answer.status, output);
    }

    Answer send(const char *method, const QString &link, const QByteArray *body, bool provider,
                zrsrv::HttpBodySink *bodySink = nullptr)
    {
        zrsrv::HttpRequest request;
        request.bodySink = bodySink;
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

    // The body goes to the file as it arrives, as the controller client's
    // does; a download that does not end whole leaves no file.
    class FileSink : public zrsrv::HttpBodySink
    {
    public:
        explicit FileSink(const QString &path) : file(path) {}
        bool Accept(const zrsrv::HttpResponse &response) override
        {
            opened = response.status >= 200 && response.status <= 299 &&
                     file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            return opened;
        }
        bool Write(const char *bytes, size_t length) override
        {
            return file.write(bytes, static_cast<qint64>(length)) == static_cast<qint64>(length);
        }
        QFile file;
        bool opened = false;
    };

    int download(const QString &component, const QString &destination)
    {
        FileSink sink(CSystemPath::resolve(destination));
        const Answer answer = send("GET", QStringLiteral("/fwrepo/") + component, nullptr, false, &sink);
        const bool whole = answer.status >= 200 && answer.status <= 299 && sink.opened && sink.file.flush();
        sink.file.close();
        if (!whole && sink.opened)
            sink.file.remove();
        return whole ? 0 : 1;
    }

    // The values of a BLOB command line: the word after one containing
    // "-key", "-namespace" or "-f", words split at every blank.
    struct BlobArguments
    {
        std::string nameSpace, key, file;
    };
    static BlobArguments blobArguments(const QString &commandLine)
    {
        BlobArguments values;
        const QStringList words = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        for (int i = 0; i < words.size();) {
            if (words.at(i).contains(QLatin1String("-key"), Qt::CaseInsensitive) && i + 1 < words.size())
                values.key = words.at(++i).toStdString();
            if (words.at(i).contains(QLatin1String("-namespace"), Qt::CaseInsensitive) && i + 1 < words.size())
                values.nameSpace = words.at(++i).toStdString();
            if (words.at(i).contains(QLatin1String("-f"), Qt::CaseInsensitive) && i + 1 < words.size()) {
                values.file = words.at(i + 1).toStdString();
                i += 2;
            } else {
                ++i;
            }
        }
        return values;
    }

    int blobCommand(const QString &commandLine, QByteArray &output)
    {
        m_controller.blobCommands.push_back(commandLine.toStdString());
        const BlobArguments values = blobArguments(commandLine);
        const auto is = [&commandLine](const char *text) {
            return commandLine.contains(QLatin1String(text), Qt::CaseInsensitive);
        };
        KivoInitialize(nullptr);
        KivoDisableSecurity();
        int result = 1;
        {
            KIVO::Channel channel(0);
            if (channel.status == 0) {
                if (is("--list --namespace ") && !values.nameSpace.empty()) {
                    std::vector<zrsrv::String> names;
                    if (Zol::BLOB::List(&channel, values.nameSpace.c_str(), names) == 0) {
                        for (const zrsrv::String &n : names)
                            output.append(n.GetText()).append('\n');
                        result = 0;
                    }
                } else if (is("--delete --key ") && !values.key.empty() && !values.nameSpace.empty()) {
                    result = Zol::BLOB::Delete(&channel, values.nameSpace.c_str(), values.key.c_str(), nullptr) ? 1 : 0;
                } else if (is("--write --key ") && !values.key.empty() && !values.file.empty()) {
                    result = blobWrite(channel, values);
                }
                channel.Close();
            }
        }
        KivoTerminate();
        return result;
    }

    static int blobWrite(KIVO::Channel &channel, const BlobArguments &values)
    {
        QFile file(CSystemPath::resolve(QString::fromStdString(values.file)));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray data = file.readAll();
        if (Zol::BLOB::Create(&channel, values.nameSpace.c_str(), values.key.c_str(), nullptr, nullptr) != 0)
            return 1;
        return Zol::BLOB::Write(&channel, values.nameSpace.c_str(), values.key.c_str(), data.constData(),
                                static_cast<uint64_t>(data.size()), nullptr, nullptr) == 0
                   ? 0
                   : 1;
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
