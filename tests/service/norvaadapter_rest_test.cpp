// The REST operation path against the simulated data service: attempts,
// pauses and the read-back of writes, the controller's error bodies and
// message IDs, session recovery after "NoValidSession", the skips, the
// download wait, and the in-process lock shared by two threads.
#include "norvaadapter_fixture.h"

#include "hintent/hintent.h"
#include "platform/processsignals.h"
#include "zol/norvaadapter.h"
#include "zol/norvaanswer.h"

#include <ostream>
#include <thread>

namespace {

using namespace adaptertest;

const std::string kSettings = "/redfish/v1/systems/1/zrpevra/Settings/";
const std::string kSettingsDocument = R"({"RequestStatus":"Idle","UriBaseline":"None"})";

std::string retryEntry(int attempt)
{
    return errorEntry(QStringLiteral("REST call failed, wait 2 seconds before retrying %1 time\n").arg(attempt));
}

TEST_F(AdapterTest, AWriteToAMissingResourceIsTriedThreeTimesAndNeverReadBack)
{
    const std::string missing = "/redfish/v1/systems/1/zrpevra/Missing/";
    zolsimclient::Adapter adapter(controller);
    const HSharedPtr body = recordFromJson(R"({"Member":1})");
    ASSERT_TRUE(body);
    QByteArray response;
    QString etag = "stale";
    EXPECT_EQ(adapter.performOperation("rawput", QString::fromStdString(missing), response, etag, *body), 72);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry(QString::fromStdString("Performing rawput onto " + missing)),
                                          retryEntry(1), retryEntry(2), retryEntry(3),
                                          infoEntry("Zol Error Msg ID is Base.1.0.ResourceMissingAtURI")}));
    EXPECT_EQ(waits.sleeps(), (std::vector<qint64>{2000, 2000, 2000}));
    EXPECT_EQ(requestLines(), std::vector<std::string>(3, "PUT " + missing));
    EXPECT_TRUE(etag.isEmpty());
    EXPECT_EQ(CNORVAAdapter::lastZolErrorMessageId().toStdString(), "Base.1.0.ResourceMissingAtURI");
}

TEST_F(AdapterTest, AGetOfAResourceNeverWrittenAnswersTwentyAtOnce)
{
    zolsimclient::Adapter adapter(controller);
    QByteArray response;
    EXPECT_EQ(get(adapter, kSettings, &response), 20);
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET " + kSettings});
    EXPECT_TRUE(waits.sleeps().empty());
    EXPECT_TRUE(response.isEmpty());
}

// ---- writes and their read-back --------------------------------------------------

struct WriteCase
{
    const char *name;
    const char *operation;
    int faultStatus; // 0: none; else the first faultCount writes answer it
    int faultCount;
    bool present;    // the resource holds a document before the write
    int expected;
    std::vector<std::string> requests; // methods in order
    const char *after;                 // the resource's document afterwards
};

const WriteCase kWrites[] = {
    {"GoodPatch", "rawpatch", 0, 0, true, 0, {"PATCH", "GET"}, R"({"RequestStatus":"Running","UriBaseline":"None"})"},
    {"PatchAnsweredBadRequestThrice", "rawpatch", 400, 3, true, 21, {"PATCH", "PATCH", "PATCH"},
     R"({"RequestStatus":"Idle","UriBaseline":"None"})"},
    {"PatchFailingOnceThenTaken", "rawpatch", 500, 1, true, 0, {"PATCH", "PATCH", "GET"},
     R"({"RequestStatus":"Running","UriBaseline":"None"})"},
    {"PatchAnsweredPreconditionFailed", "rawpatch", 412, 3, true, 17, {"PATCH", "PATCH", "PATCH"},
     R"({"RequestStatus":"Idle","UriBaseline":"None"})"},
    {"PutAnsweredNoContentIsReadBack", "rawput", 204, 1, false, 20, {"PUT", "GET"}, nullptr},
    {"GoodPutOfANewDocument", "rawput", 0, 0, false, 0, {"PUT", "GET"}, R"({"RequestStatus":"Running"})"},
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class Writes : public AdapterTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(Writes, AreReadBackOnlyWhenTheControllerTookThem)
{
    const WriteCase &c = GetParam();
    if (c.present) {
        ASSERT_TRUE(store(kSettings, kSettingsDocument)) << sim.LastError();
    }
    if (c.faultStatus) {
        ASSERT_TRUE(answerWith(c.faultStatus, c.requests.front(), c.faultCount, "Base.1.0.PropertyValueTypeError"))
            << sim.LastError();
    }
    ASSERT_TRUE(sim.ClearJournal());
    zolsimclient::Adapter adapter(controller);
    const HSharedPtr body = recordFromJson(R"({"RequestStatus":"Running"})");
    ASSERT_TRUE(body);
    QByteArray response;
    QString etag;
    EXPECT_EQ(adapter.performOperation(c.operation, QString::fromStdString(kSettings), response, etag, *body),
              c.expected);

    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_EQ(requests.size(), c.requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, c.requests[i]);
        EXPECT_EQ(requests[i].target, kSettings);
    }
    EXPECT_EQ(requests[0].body, R"({"RequestStatus":"Running"})");
    rapidjson::Document read;
    ASSERT_TRUE(sim.Op("dataservice_read", "{\"path\":\"" + kSettings + "\"}", read)) << sim.LastError();
    if (c.after) {
        rapidjson::Document after;
        after.Parse(c.after);
        ASSERT_TRUE(read["body"].IsObject());
        EXPECT_TRUE(read["body"] == after) << "the resource afterwards is " << c.after;
    }
    if (c.requests.back() == "GET" && c.expected == 0) {
        // The answer is the resource as read back, with its ETag.
        const HSharedPtr answer = CNORVAAnswer::record(response);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->getString("RequestStatus").toStdString(), "Running");
        ASSERT_TRUE(read["etag"].IsInt());
        EXPECT_EQ(etag.toStdString(), std::to_string(read["etag"].GetInt()));
    } else if (c.faultStatus >= 400) {
        // The failed write's own error body, which the error steps read.
        EXPECT_TRUE(response.contains("Base.1.0.PropertyValueTypeError"));
        EXPECT_EQ(CNORVAAdapter::lastZolErrorMessageId().toStdString(), "Base.1.0.PropertyValueTypeError");
    }
}

INSTANTIATE_TEST_SUITE_P(Adapter, Writes, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// ---- error bodies ------------------------------------------------------------------

struct ErrorBodyCase
{
    const char *name;
    const char *uri;
    const char *fault; // members of the dataservice_status fault
    int expected;
    const char *detailLine; // the entry after the retries, or nullptr
    const char *messageId;  // lastZolErrorMessageId afterwards
};

const ErrorBodyCase kErrorBodies[] = {
    {"MessageIdKept", "/redfish/v1/systems/1/zrpevra/Settings/", R"("status":500,"message_id":"Base.1.0.InternalError")",
     18, "Zol Error Msg ID is Base.1.0.InternalError", "Base.1.0.InternalError"},
    {"EmptyDetailList", "/redfish/v1/systems/1/zrpevra/Settings/", R"("status":500)", 18, "No error details in response",
     ""},
    {"NoJsonAtAll", "/redfish/v1/systems/1/zrpevra/Settings/", R"("status":500,"body":"Internal Server Error")", 18,
     nullptr, ""},
    {"HtmlErrorPage", "/redfish/v1/systems/1/zrpevra/Settings/",
     R"("status":500,"body":"<html><script>{var x;</script></html>")", 18, nullptr, ""},
    {"ErrorThatIsNotARecord", "/redfish/v1/systems/1/zrpevra/Settings/", R"("status":500,"body":"{\"error\":\"down\"}")",
     18, nullptr, ""},
    {"DetailWithoutMessageId", "/redfish/v1/systems/1/zrpevra/Settings/",
     R"("status":500,"body":"{\"error\":{\"@Message.ExtendedInfo\":[{\"Message\":\"x\"}]}}")", 18,
     "Zol Error Msg ID is ", ""},
    {"ManagerDocumentReadsAreNotExamined", "/redfish/v1/systems/1/zrserversettings/firmwaredriverbaselinesettings/",
     R"("status":500,"message_id":"Base.1.0.InternalError")", 18, nullptr, ""},
};

void PrintTo(const ErrorBodyCase &c, std::ostream *os) { *os << c.name; }

class ErrorBodies : public AdapterTest, public ::testing::WithParamInterface<ErrorBodyCase>
{
};

TEST_P(ErrorBodies, YieldTheFirstDetailsMessageId)
{
    const ErrorBodyCase &c = GetParam();
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"dataservice_status","count":3,"method":"GET",)") + c.fault + "}"))
        << sim.LastError();
    zolsimclient::Adapter adapter(controller);
    EXPECT_EQ(get(adapter, c.uri), c.expected);
    Entries expected{infoEntry(QStringLiteral("Performing rawget onto %1").arg(c.uri)), retryEntry(1), retryEntry(2),
                     retryEntry(3)};
    if (c.detailLine)
        expected.push_back(infoEntry(c.detailLine));
    EXPECT_EQ(log.takeEntries(), expected);
    EXPECT_EQ(CNORVAAdapter::lastZolErrorMessageId().toStdString(), c.messageId);
}

INSTANTIATE_TEST_SUITE_P(Adapter, ErrorBodies, ::testing::ValuesIn(kErrorBodies),
                         [](const ::testing::TestParamInfo<ErrorBodyCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, TheLastMessageIdStaysUntilAnotherErrorOrTheClear)
{
    ASSERT_TRUE(answerWith(400, "GET", 3, "Base.1.0.First"));
    zolsimclient::Adapter adapter(controller);
    get(adapter, kSettings);
    ASSERT_TRUE(store(kSettings, kSettingsDocument));
    EXPECT_EQ(get(adapter, kSettings), 0);
    EXPECT_EQ(CNORVAAdapter::lastZolErrorMessageId().toStdString(), "Base.1.0.First") << "a success clears nothing";
    CNORVAAdapter::clearLastZolErrorMessageId();
    EXPECT_TRUE(CNORVAAdapter::lastZolErrorMessageId().isEmpty());
}

// ---- sessions ------------------------------------------------------------------------

TEST_F(AdapterTest, AnUncuredInvalidSessionSkipsEveryCallUntilItIsDeclaredValid)
{
    controller.appAccount = false; // no app id in the store, no credentials held
    zolsimclient::Adapter adapter(controller);
    const QString uri = QString::fromStdString(kSettings);
    EXPECT_EQ(get(adapter, kSettings), 22);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawget onto " + uri),
                                          infoEntry("Zol Error Msg ID is Base.1.0.NoValidSession")}));
    EXPECT_EQ(requestLines().size(), 1u);

    const HSharedPtr body = recordFromJson(R"({"RequestStatus":"Running"})");
    ASSERT_TRUE(body);
    QByteArray response;
    QString etag;
    EXPECT_EQ(adapter.performOperation("rawpatch", uri, response, etag, *body), 1);
    EXPECT_EQ(adapter.executeRestCall("rawget", uri, response, QString(), etag), 1);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawpatch onto " + uri),
                                          infoEntry("Invalid session. Operation rawpatch onto " + uri + " skipped."),
                                          infoEntry("Invalid session. Operation rawget onto " + uri + " skipped.")}));
    EXPECT_EQ(requestLines().size(), 1u) << "nothing sent while the session is invalid";
    EXPECT_EQ(controller.made, 1);

    adapter.setSessionValid();
    EXPECT_EQ(get(adapter, kSettings), 22);
    EXPECT_EQ(requestLines().size(), 2u);
}

TEST_F(AdapterTest, WithCredentialsAnExpiredSessionIsRebuiltAndTheCallRepeatedOnce)
{
    controller.appAccount = false;
    ASSERT_TRUE(store(kSettings, kSettingsDocument));
    zolsimclient::Adapter adapter(controller);
    adapter.setZolCredentials("admin", "secret");
    const QString uri = QString::fromStdString(kSettings);
    ASSERT_EQ(get(adapter, kSettings), 0);
    ASSERT_TRUE(sim.Op("dataservice_expire_sessions"));
    ASSERT_TRUE(sim.ClearJournal());
    log.takeEntries();

    QByteArray response;
    EXPECT_EQ(get(adapter, kSettings, &response), 0);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawget onto " + uri),
                                          infoEntry("Zol Error Msg ID is Base.1.0.NoValidSession"),
                                          infoEntry("Reset session...")}));
    const std::vector<zolsimtest::HttpsRequest> requests = sim.HttpsRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto token = [](const zolsimtest::HttpsRequest &r) {
        for (const auto &h : r.headers)
            if (h.first == "X-Auth-Token")
                return h.second;
        return std::string();
    };
    EXPECT_EQ(token(requests[0]), "stand-in-session-1");
    EXPECT_EQ(token(requests[1]), "stand-in-session-2");
    ASSERT_EQ(controller.made, 2);
    EXPECT_EQ(controller.madeWith[1], std::make_pair(QString("admin"), QString("secret")));
    EXPECT_TRUE(CNORVAAnswer::record(response)) << "the repeated call's answer";
}

TEST_F(AdapterTest, NoValidSessionFromAChannelControllerIsNotCured)
{
    controller.type = 5;
    ASSERT_TRUE(answerWith(400, "GET", 3, "Base.1.0.NoValidSession"));
    zolsimclient::Adapter adapter(controller);
    adapter.setZolCredentials("admin", "secret");
    const QString uri = QString::fromStdString(kSettings);
    EXPECT_EQ(get(adapter, kSettings), 21);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawget onto " + uri), retryEntry(1), retryEntry(2),
                                          retryEntry(3), infoEntry("Zol Error Msg ID is Base.1.0.NoValidSession")}));
    EXPECT_EQ(controller.made, 1) << "no session reset below type 7";

    // A session the controller expired answers access denied over the
    // channel: not retried, and the caller's buffer is left as it was.
    ASSERT_TRUE(sim.Op("dataservice_expire_sessions"));
    ASSERT_TRUE(sim.ClearJournal());
    QByteArray untouched = "caller's";
    EXPECT_EQ(get(adapter, kSettings, &untouched), 125);
    EXPECT_EQ(untouched.toStdString(), "caller's");
    EXPECT_EQ(requestLines().size(), 1u);
    EXPECT_EQ(get(adapter, kSettings, &untouched), 125)
        << "the session flag means nothing below type 7";
    EXPECT_EQ(requestLines().size(), 2u);
}

TEST_F(AdapterTest, AnUndetectedControllerSkipsOnceTheClientExists)
{
    controller.detected = false;
    zolsimclient::Adapter adapter(controller);
    const QString uri = QString::fromStdString(kSettings);
    EXPECT_EQ(get(adapter, kSettings), 131) << "the first call makes the client, which has no transport";
    log.takeEntries();
    EXPECT_EQ(get(adapter, kSettings), 1);
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawget onto " + uri),
                                          infoEntry("Zol type detection failed. Operation rawget onto " + uri +
                                                    " skipped.")}));
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

// ---- downloads ----------------------------------------------------------------------

TEST_F(AdapterTest, AFailedDownloadWaitsOnceWhenAskedBeforeItsRetries)
{
    zolsimclient::Adapter adapter(controller);
    adapter.setDownloadRetryWait(true);
    EXPECT_EQ(adapter.downloadComponent("component.bin", "/tmp/component.bin"), 1);
    EXPECT_EQ(waits.sleeps(), (std::vector<qint64>{150000, 2000, 2000, 2000}));
    const Entries entries = log.takeEntries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], infoEntry("Performing component download from component.bin to path /tmp/component.bin"));
    EXPECT_EQ(entries[1], infoEntry("Waiting for 2 and 1/2 mins before retrying download\n"));
    EXPECT_EQ(requestLines(), std::vector<std::string>(3, "GET /fwrepo/component.bin"));

    EXPECT_EQ(adapter.downloadComponent("component.bin", "/tmp/component.bin"), 1);
    EXPECT_EQ(waits.total(), 150000 + 6 * 2000) << "the wait is taken once per request for it";
}

TEST_F(AdapterTest, AStopDuringTheDownloadsRetryWaitEndsTheDownloadThere)
{
    // The stop arrives while the adapter waits before its retry (a one-shot
    // command's stop span, or the service's handler, noted it).
    CClock::setFunctions(CClock::NowFunction(), [this](qint64 ms) {
        waits.record(ms);
        if (ms == 150000)
            CProcessSignals::noteStopSignal();
    });
    zolsimclient::Adapter adapter(controller);
    adapter.setDownloadRetryWait(true);
    const int result = adapter.downloadComponent("component.bin", "/tmp/component.bin");
    CProcessSignals::clearStopSignal();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(waits.sleeps(), (std::vector<qint64>{150000})) << "no pause after the wait";
    EXPECT_EQ(requestLines(), std::vector<std::string>(1, "GET /fwrepo/component.bin")) << "not tried again";
}

TEST_F(AdapterTest, AStopBetweenAttemptsEndsTheRetries)
{
    CClock::setFunctions(CClock::NowFunction(), [this](qint64 ms) {
        waits.record(ms);
        CProcessSignals::noteStopSignal();
    });
    const std::string missing = "/redfish/v1/systems/1/zrpevra/Missing/";
    zolsimclient::Adapter adapter(controller);
    const int result = get(adapter, missing);
    CProcessSignals::clearStopSignal();
    EXPECT_NE(result, 0);
    EXPECT_EQ(waits.sleeps(), (std::vector<qint64>{2000}));
    EXPECT_EQ(requestLines(), std::vector<std::string>(1, "GET " + missing));
}

TEST_F(AdapterTest, LoggedUrisShowNoCredentials)
{
    zolsimclient::Adapter adapter(controller);
    get(adapter, "https://admin:Secr3t@depot.example/base/");
    adapter.downloadComponent("https://admin:Secr3t@depot.example/component.bin", "/tmp/component.bin");
    const QByteArray whole = log.wholeLog();
    EXPECT_FALSE(whole.contains("Secr3t"));
    EXPECT_TRUE(whole.contains("Performing rawget onto https://<********>depot.example/base/"));
    EXPECT_TRUE(whole.contains("Performing component download from https://<********>depot.example/component.bin"));
}

// ---- two threads -----------------------------------------------------------------------

TEST_F(AdapterTest, TwoThreadsNeverMeetInsideTheControllerClient)
{
    ASSERT_TRUE(store(kSettings, kSettingsDocument));
    controller.callDelayMs = 5;
    zolsimclient::Adapter adapter(controller);
    const QString uri = QString::fromStdString(kSettings);
    const auto work = [&adapter, &uri](std::vector<int> &results) {
        for (int i = 0; i < 6; ++i) {
            QByteArray response;
            QString etag;
            const HSharedPtr body = recordFromJson(R"({"RequestStatus":"Running"})");
            results.push_back(body ? adapter.performOperation(i % 2 ? "rawpatch" : "rawget", uri, response, etag, *body)
                                   : -1);
        }
    };
    std::vector<int> first, second;
    std::thread other(work, std::ref(second));
    work(first);
    other.join();
    EXPECT_EQ(first, std::vector<int>(6, 0));
    EXPECT_EQ(second, std::vector<int>(6, 0));
    EXPECT_FALSE(controller.overlapped);
    EXPECT_EQ(controller.made, 1);
}

} // namespace
