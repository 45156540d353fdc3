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
    const char *fault;     // how each answer to it is cut
};

void PrintTo(const CutRow &row, std::ostream *out) { *out << row.name; }

// The status line and one header, then nothing until the client's read
// times out; or the head and the body's first bytes (past its '{'), then the
// connection closed.
const char kCutInTheHeaders[] = R"({"kind":"https_stall","at":"headers","count":3})";
const char kCutInTheBody[] = R"({"kind":"https_close_mid_body","sent":4,"count":3})";

const CutRow kCutRows[] = {
    {"GetCutInTheHeaders", "rawget", "GET", kCutInTheHeaders},
    {"GetCutInTheBody", "rawget", "GET", kCutInTheBody},
    {"PatchCutInTheHeaders", "rawpatch", "PATCH", kCutInTheHeaders},
    {"PatchCutInTheBody", "rawpatch", "PATCH", kCutInTheBody},
};

// The adapter with the controller client itself, on a generation-7
// controller where the agent's app account has its session.
class CutAnswers : public RedfishLibSim, public ::testing::WithParamInterface<CutRow>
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
        ASSERT_TRUE(route("PATCH", kThing, R"({\"Member\":2})"));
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

// A status line that came before the connection broke or the read timed out
// answered nothing: the exchange fails as one that got no answer (32), and
// the adapter tries it again as it tries any failed call.
TEST_P(CutAnswers, FailAndAreTriedAgain)
{
    const CutRow &row = GetParam();
    // Short, for the stalled answers only: the login had the deployment's.
    testsupport::ScopedEnvironment readTimeout(ZRV_HTTP_READ_TIMEOUT_VARIABLE, "1");
    ASSERT_TRUE(sim.Fault(row.fault)) << sim.LastError();
    const HSharedPtr body = CHIntent::fromJsonString(QStringLiteral("{\"Member\":2}"));
    ASSERT_TRUE(body);
    QByteArray response;
    QString etag;
    EXPECT_EQ(adapter->performOperation(QString::fromLatin1(row.operation), QString::fromLatin1(kThing), response,
                                        etag, std::string(row.method) == "GET" ? CHIntent() : *body),
              32);
    EXPECT_EQ(requestsTo(row.method, kThing).size(), 3u) << "each attempt of the adapter";
    EXPECT_TRUE(row.method == std::string("GET") || requestsTo("GET", kThing).empty())
        << "a failed write is not read back";
    EXPECT_EQ(waits, (std::vector<qint64>{2000, 2000, 2000}));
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
