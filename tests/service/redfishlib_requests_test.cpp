// The controller client's requests against the simulated controller: the
// verbs with their headers, the ETag as the adapter gets it, the re-login
// with its one retry on both kinds of controller, and requests the client
// refuses before anything is sent.
#include "redfishlib_fixture.h"

#include "hintent/hintent.h"
#include "http/httpsettings.h"
#include "zol/norvaadapter.h"

#include <memory>
#include <ostream>

namespace {

using namespace redfishlibtest;

int call(CRedfishLib &lib, const char *operation, const std::string &link, const QString &body, QByteArray &output,
         QString &etag)
{
    return lib.executeRedfishCall(QString::fromLatin1(operation), QString::fromStdString(link), body, output, etag, 0);
}

class VnicRequests : public VnicSessionSim
{
};

struct EtagRow
{
    const char *name;
    const char *control; // redfish_etag arguments
    const char *etag;
};

void PrintTo(const EtagRow &row, std::ostream *out) { *out << row.name; }

class Etags : public VnicRequests, public ::testing::WithParamInterface<EtagRow>
{
};

TEST_P(Etags, TheTagBetweenItsQuotes)
{
    ASSERT_TRUE(route("GET", "/redfish/v1/thing", "{}"));
    ASSERT_TRUE(sim.Op("redfish_etag", GetParam().control)) << sim.LastError();
    QByteArray output;
    QString etag = QStringLiteral("stale");
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 0);
    EXPECT_EQ(etag.toStdString(), GetParam().etag);
    EXPECT_EQ(output.toStdString(), "{}");
}

const EtagRow kEtagRows[] = {
    {"Strong", R"({"name":"ETag","value":"\"7\""})", "7"},
    {"WeakLowerCase", R"({"name":"etag","value":"W/\"5\""})", "5"},
    {"Unquoted", R"({"name":"ETAG","value":"9"})", "9"},
    {"None", "{}", ""},
};

INSTANTIATE_TEST_SUITE_P(Headers, Etags, ::testing::ValuesIn(kEtagRows),
                         [](const ::testing::TestParamInfo<EtagRow> &info) { return info.param.name; });

TEST_F(VnicRequests, SendsCarryTheProviderAndDeletesToo)
{
    ASSERT_TRUE(route("PATCH", "/redfish/v1/thing"));
    ASSERT_TRUE(route("DELETE", "/redfish/v1/thing"));
    ASSERT_TRUE(route("GET", "/redfish/v1/thing"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "RawPatch", "/redfish/v1/thing", QStringLiteral("{\"a\":1}"), output, etag), 0);
    EXPECT_EQ(call(*lib, "rawdelete", "/redfish/v1/thing", QString(), output, etag), 0);
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 0);
    const auto patches = requestsTo("PATCH", "/redfish/v1/thing");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].body, "{\"a\":1}");
    EXPECT_EQ(header(patches[0], "X-QMTL-NORVA-PROVIDER-ID"), "PEVRA-PROVIDER");
    EXPECT_EQ(header(patches[0], "OData-Version"), "4.0");
    const auto deletes = requestsTo("DELETE", "/redfish/v1/thing");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(header(deletes[0], "X-QMTL-NORVA-PROVIDER-ID"), "PEVRA-PROVIDER");
    const auto gets = requestsTo("GET", "/redfish/v1/thing");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(header(gets[0], "X-QMTL-NORVA-PROVIDER-ID"), "(none)");
}

struct ScriptRow
{
    const char *name;
    const char *operation;
    const char *method;
    std::string script; // http_script fields besides method and path
    int result;
};

void PrintTo(const ScriptRow &row, std::ostream *out) { *out << row.name; }

class ScriptedAnswers : public VnicRequests, public ::testing::WithParamInterface<ScriptRow>
{
};

TEST_P(ScriptedAnswers, GiveTheAdaptersCode)
{
    const ScriptRow &row = GetParam();
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"http_script","method":")") + row.method +
                          R"(","path":"/redfish/v1/thing",)" + row.script + "}"))
        << sim.LastError();
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, row.operation, "/redfish/v1/thing", QStringLiteral("{}"), output, etag), row.result);
    EXPECT_EQ(requestsTo(row.method, "/redfish/v1/thing").size(), 1u) << "no retry";
}

const ScriptRow kScriptRows[] = {
    {"NoContent", "rawput", "PUT", R"("status":204,"body":"")", 20},
    {"BadRequest", "rawpost", "POST", R"("status":400)", 21},
    {"NotFound", "rawget", "GET", R"("status":404)", 72},
    {"PreconditionFailed", "rawpatch", "PATCH", R"("status":412)", 17},
    {"UnsupportedMediaType", "rawpost", "POST", R"("status":415)", 99},
    {"ServerError", "rawdelete", "DELETE", R"("status":500)", 18},
    {"OkWithoutObject", "rawget", "GET", R"("status":200,"body":"[]")", 23},
    {"Dropped", "rawget", "GET", R"("drop":true)", 32},
};

INSTANTIATE_TEST_SUITE_P(Statuses, ScriptedAnswers, ::testing::ValuesIn(kScriptRows),
                         [](const ::testing::TestParamInfo<ScriptRow> &info) { return info.param.name; });

// The library refuses a second login while it holds the session's token,
// so the re-login after a 401 fails, and the session is then invalid for
// the owner to start over.
TEST_F(VnicRequests, UnauthorizedAfterTheSessionIsNotRetried)
{
    ASSERT_TRUE(sim.Fault(
        R"({"kind":"http_script","method":"GET","path":"/redfish/v1/thing","status":401,"count":2,"body":"{\"error\":{\"@Message.ExtendedInfo\":[{\"MessageId\":\"Base.1.0.NoValidSession\"}]}}"})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 22);
    EXPECT_NE(output.indexOf("NoValidSession"), -1);
    EXPECT_EQ(requestsTo("GET", "/redfish/v1/thing").size(), 1u);
    EXPECT_FALSE(lib->isSessionValid());
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {errorEntry(QStringLiteral("Error value from login with Appid is : -4 and error name "
                                                            "is: Request is not supported.")),
                                  errorEntry(QStringLiteral("Error value from re-login is : -1 and error name is: "
                                                            "General failure."))}))
        << ::testing::PrintToString(entries);
}

TEST_F(VnicRequests, EmptyBodySendsNothing)
{
    QByteArray output = "left";
    QString etag;
    EXPECT_EQ(call(*lib, "rawpost", "/redfish/v1/thing", QString(), output, etag), 32);
    EXPECT_TRUE(output.isEmpty());
    EXPECT_TRUE(sim.RedfishRequests().empty());
}

TEST_F(VnicRequests, UnknownOperationIsRefused)
{
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawhead", "/redfish/v1/thing", QString(), output, etag), 1);
    EXPECT_TRUE(sim.RedfishRequests().empty());
    EXPECT_TRUE(inOrder(log.takeEntries(), {errorEntry(QStringLiteral(
                                               "The provided operation does not correspond to any of the existing calls"))}));
}

TEST_F(VnicRequests, GzipPutCarriesItsHeadersAndIsValidated)
{
    ASSERT_TRUE(route("PUT", "/redfish/v1/registry"));
    const char gzip[] = "\x1f\x8b\x08\x00zz";
    EXPECT_EQ(lib->putGzipContent(QStringLiteral("/redfish/v1/registry"), gzip, 6, false), 0);
    const auto puts = requestsTo("PUT", "/redfish/v1/registry");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(header(puts[0], "Content-Encoding"), "gzip");
    EXPECT_EQ(header(puts[0], "Content-Type"), "application/json");
    EXPECT_EQ(header(puts[0], "X-QMTL-NORVA-PROVIDER-ID"), "ZRPEVRA-PROVIDER");
    // The journal keeps bodies as Latin-1 text.
    EXPECT_EQ(puts[0].body, QString::fromLatin1(gzip, 6).toUtf8().toStdString());

    // A failed transaction is mapped, not validated: 404 gives 1, not 72.
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"PUT","path":"/redfish/v1/registry","status":404})"));
    EXPECT_EQ(lib->putGzipContent(QStringLiteral("/redfish/v1/registry"), gzip, 6, true), 1);
}

// Links and bodies reach the log with the credentials of any URL masked.
TEST_F(VnicRequests, CredentialsInLinksAndBodiesAreMasked)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"PATCH","status":500})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawpatch", "/redfish/v1/x?u=https://admin:hunter2@images.example/a.iso",
                   QStringLiteral("{\"UriBaseline\":\"https://admin:hunter2@images.example/base\"}"), output, etag),
              18);
    const QByteArray whole = log.wholeLog();
    EXPECT_EQ(whole.indexOf("hunter2"), -1);
    EXPECT_NE(whole.indexOf("Content provided for the Transaction is"), -1);
}

// ---- the host channel ---------------------------------------------------------

class ChannelRequests : public ClientSim
{
protected:
    Controller controller() const override { return {6, 4, true}; }
    std::unique_ptr<CRedfishLib> makeClient() override
    {
        EXPECT_TRUE(route("GET", "/redfish/v1/thing"));
        return make(QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    }
};

TEST_F(ChannelRequests, LoggedInChannelAnswers)
{
    ASSERT_TRUE(sim.Op("redfish_route", R"({"method":"GET","path":"/redfish/v1/guarded","status":200,"body":"{}","auth":true})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/guarded", QString(), output, etag), 0);
    const auto gets = requestsTo("GET", "/redfish/v1/guarded");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].transport, "blob");
    EXPECT_FALSE(gets[0].user.empty());
}

// The channel's command layer resets and asks once more by itself; only
// when that fails too does the client see the I/O error, and its own
// re-login and retry make the third request.
TEST_F(ChannelRequests, IoErrorInHighSecurityResetsLogsInAndRetriesOnce)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"GET","path":"/redfish/v1/thing","drop":true,"count":2})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 0);
    EXPECT_EQ(output.toStdString(), "{}");
    EXPECT_EQ(requestsTo("GET", "/redfish/v1/thing").size(), 3u);
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(inOrder(entries, {infoEntry(QStringLiteral("Channel is not NULL")),
                                  infoEntry(QStringLiteral("Passing available Zol credentials to login"))}))
        << ::testing::PrintToString(entries);
}

struct LostReplyRow
{
    const char *name;
    const char *operation;
    const char *method;
    size_t requests; // that reach the controller
};

void PrintTo(const LostReplyRow &row, std::ostream *out) { *out << row.name; }

class ChannelReplyLost : public ChannelRequests, public ::testing::WithParamInterface<LostReplyRow>
{
};

// The controller carries each request out and its reply is lost, twice. A
// GET or a PUT goes again after the channel's reset and again after the
// re-login, and the third is answered; a POST, a PATCH or a DELETE went out
// and may have been carried out: it is not sent again by either, the call
// fails, and the adapter sees the answer lost.
TEST_P(ChannelReplyLost, OnlyARepeatableRequestGoesAgain)
{
    const LostReplyRow &row = GetParam();
    ASSERT_TRUE(route(row.method, "/redfish/v1/thing"));
    ASSERT_TRUE(sim.Fault(std::string(R"({"kind":"http_script","method":")") + row.method +
                          R"(","path":"/redfish/v1/thing","drop":true,"count":2})"))
        << sim.LastError();
    QByteArray output;
    QString etag;
    const int result = call(*lib, row.operation, "/redfish/v1/thing", QStringLiteral("{}"), output, etag);
    EXPECT_EQ(requestsTo(row.method, "/redfish/v1/thing").size(), row.requests);
    if (row.requests == 1) {
        EXPECT_NE(result, 0);
        EXPECT_TRUE(lib->answerLost());
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(lib->answerLost());
    }
}

const LostReplyRow kLostReplyRows[] = {
    {"Get", "rawget", "GET", 3},     {"Put", "rawput", "PUT", 3},       {"Post", "rawpost", "POST", 1},
    {"Patch", "rawpatch", "PATCH", 1}, {"Delete", "rawdelete", "DELETE", 1},
};

INSTANTIATE_TEST_SUITE_P(Channel, ChannelReplyLost, ::testing::ValuesIn(kLostReplyRows),
                         [](const ::testing::TestParamInfo<LostReplyRow> &info) { return info.param.name; });

TEST_F(ChannelRequests, UnauthorizedInsideTheRetryIsNotRetriedAgain)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"GET","path":"/redfish/v1/thing","status":401,"count":-1})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 125);
    EXPECT_EQ(requestsTo("GET", "/redfish/v1/thing").size(), 2u);
}

// ---- answers cut short, through the adapter ------------------------------------

const char kThing[] = "/redfish/v1/thing";

struct CutRow
{
    const char *name;
    const char *operation; // of the adapter
    const char *method;
    const char *fault;     // how the answer to it is cut ("count" added)
    bool goesAgain;        // a request that is the same when done twice
};

void PrintTo(const CutRow &row, std::ostream *out) { *out << row.name; }

// The status line and one header, then nothing until the client's read
// times out; or the head and the body's first bytes (past its '{'), then the
// connection closed; or the request carried out and the connection reset
// without a byte of an answer; or no byte answered until the read times out.
const char kCutInTheHeaders[] = R"({"kind":"https_stall","at":"headers")";
const char kCutInTheBody[] = R"({"kind":"https_close_mid_body","sent":4)";
const char kResetAfterTheWork[] = R"({"kind":"https_reset")";
const char kNoAnswer[] = R"({"kind":"https_stall","at":"answer")";

const CutRow kCutRows[] = {
    {"GetCutInTheHeaders", "rawget", "GET", kCutInTheHeaders, true},
    {"GetCutInTheBody", "rawget", "GET", kCutInTheBody, true},
    {"GetReset", "rawget", "GET", kResetAfterTheWork, true},
    {"PutReset", "rawput", "PUT", kResetAfterTheWork, true},
    {"PatchCutInTheHeaders", "rawpatch", "PATCH", kCutInTheHeaders, false},
    {"PatchCutInTheBody", "rawpatch", "PATCH", kCutInTheBody, false},
    {"PatchReset", "rawpatch", "PATCH", kResetAfterTheWork, false},
    {"PostReset", "rawpost", "POST", kResetAfterTheWork, false},
    {"PostWithoutAnswer", "rawpost", "POST", kNoAnswer, false},
    {"DeleteReset", "rawdelete", "DELETE", kResetAfterTheWork, false},
};

// The adapter with the controller client itself, on a generation-7
// controller where the agent's app account has its session.
class AdapterOverVnic : public RedfishLibSim
{
protected:
    void SetUp() override
    {
        RedfishLibSim::SetUp();
        if (HasFatalFailure())
            return;
        createAppAccount();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(route("GET", kThing, R"({\"Member\":1})"));
        for (const char *method : {"PATCH", "PUT", "POST", "DELETE"})
            ASSERT_TRUE(route(method, kThing, R"({\"Member\":2})"));
        adapter.reset(new CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true));
        // Makes the client, which logs in.
        ASSERT_TRUE(adapter->isZolSevenOrLater());
        // A socket's read time-out is the one in force when it connects: the
        // connection of the login is closed after one more answer, so that
        // the test's own time-out applies from its first request on.
        ASSERT_TRUE(sim.Fault(R"({"kind":"https_no_keep_alive"})")) << sim.LastError();
        QByteArray response;
        QString etag;
        ASSERT_EQ(adapter->performOperation(QStringLiteral("rawget"), QString::fromLatin1(kThing), response, etag,
                                            CHIntent()),
                  0);
        ASSERT_TRUE(sim.ClearJournal());
        waits.clear();
    }
    void TearDown() override
    {
        adapter.reset();
        RedfishLibSim::TearDown();
    }
    std::unique_ptr<CNORVAAdapter> adapter;
};

// A kept connection the controller closed while it idled has carried no
// request: a POST goes on a new connection, once, and succeeds.
TEST_F(AdapterOverVnic, APostAfterAnIdleCloseGoesOnANewConnection)
{
    ASSERT_TRUE(sim.Fault(R"({"kind":"https_idle_close","idle":0})")) << sim.LastError();
    QByteArray response;
    QString etag;
    ASSERT_EQ(adapter->performOperation(QStringLiteral("rawget"), QString::fromLatin1(kThing), response, etag,
                                        CHIntent()),
              0);
    ASSERT_TRUE(sim.WaitForJournal([](const std::vector<zolsimtest::JournalEntry> &entries) {
        for (const auto &e : entries)
            if (e.event == "https_close" && e.by == "idle")
                return true;
        return false;
    })) << "the simulator did not close the idle connection";
    const HSharedPtr body = CHIntent::fromJsonString(QStringLiteral("{\"Member\":2}"));
    ASSERT_TRUE(body);
    EXPECT_EQ(adapter->performOperation(QStringLiteral("rawpost"), QString::fromLatin1(kThing), response, etag, *body),
              0);
    EXPECT_EQ(requestsTo("POST", kThing).size(), 1u);
    EXPECT_TRUE(waits.empty());
}

class CutAnswers : public AdapterOverVnic, public ::testing::WithParamInterface<CutRow>
{
};

// A status line that came before the connection broke or the read timed out
// answered nothing: the exchange fails as one that got no answer (32). The
// controller may still have carried the request out; the adapter tries a
// GET or a PUT again, as it tries any failed call, but never sends a POST,
// a PATCH or a DELETE a second time (the controller would do it twice).
TEST_P(CutAnswers, FailAndGoAgainOnlyWhenTwiceIsOnce)
{
    const CutRow &row = GetParam();
    // Short, for the stalled answers only: the login had the deployment's.
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "1");
    // Each attempt cut, and nothing left over for the requests after the test.
    const std::string fault = std::string(row.fault) + (row.goesAgain ? R"(,"count":3})" : R"(,"count":1})");
    ASSERT_TRUE(sim.Fault(fault)) << sim.LastError();
    const HSharedPtr body = CHIntent::fromJsonString(QStringLiteral("{\"Member\":2}"));
    ASSERT_TRUE(body);
    const bool get = std::string(row.method) == "GET";
    QByteArray response;
    QString etag;
    EXPECT_EQ(adapter->performOperation(QString::fromLatin1(row.operation), QString::fromLatin1(kThing), response,
                                        etag, get || std::string(row.method) == "DELETE" ? CHIntent() : *body),
              32);
    EXPECT_EQ(requestsTo(row.method, kThing).size(), row.goesAgain ? 3u : 1u) << "each attempt of the adapter";
    EXPECT_TRUE(get || requestsTo("GET", kThing).empty()) << "a failed write is not read back";
    EXPECT_EQ(waits, row.goesAgain ? (std::vector<qint64>{2000, 2000, 2000}) : std::vector<qint64>{});
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutAnswers, ::testing::ValuesIn(kCutRows),
                         [](const ::testing::TestParamInfo<CutRow> &info) { return info.param.name; });

TEST_F(ChannelRequests, UnauthorizedWithoutStoredLoginIsReturnedAsItIs)
{
    lib.reset();
    lib = make();
    ASSERT_TRUE(sim.ClearJournal());
    ASSERT_TRUE(sim.Fault(R"({"kind":"http_script","method":"GET","path":"/redfish/v1/thing","status":401,"count":-1})"));
    QByteArray output;
    QString etag;
    EXPECT_EQ(call(*lib, "rawget", "/redfish/v1/thing", QString(), output, etag), 125);
    EXPECT_EQ(requestsTo("GET", "/redfish/v1/thing").size(), 1u);
}

} // namespace
