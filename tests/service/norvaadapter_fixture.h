#pragma once
// The REST data service adapter against the simulated controller: zolsim in
// a temporary root that is also the agent's root, the main log there, the
// stand-in controller client pointed at zolsim's HTTPS front end, and every
// fixed wait recorded instead of slept.
#include "logentries.h"
#include "zolsimfixture.h"
#include "zolsimredfishlib.h"

#include "hintent/hintent.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"

#include <QDir>

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace adaptertest {

typedef std::vector<std::string> Entries;
using testsupport::errorEntry;
using testsupport::infoEntry;

inline HSharedPtr recordFromJson(const std::string &json)
{
    return CHIntent::fromJsonString(QString::fromStdString(json));
}

// The lengths of the waits asked of the clock seam, from any thread.
class SleepRecorder
{
public:
    void record(qint64 ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back(ms);
    }
    std::vector<qint64> sleeps()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }
    qint64 total()
    {
        qint64 sum = 0;
        for (qint64 ms : sleeps())
            sum += ms;
        return sum;
    }

private:
    std::mutex m_mutex;
    std::vector<qint64> m_sleeps;
};

class AdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_GT(sim.HttpsPort(), 0);
        QDir().mkpath(real("/opt/pevra/tmp"));
        QDir().mkpath(real("/opt/pevra/vital"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        ASSERT_FALSE(CGlobal::mainLogFilePath().isEmpty());
        log.start(real(CGlobal::mainLogFilePath()));
        controller.url = sim.HttpsUrl();
        CClock::setFunctions(CClock::NowFunction(), [this](qint64 ms) { waits.record(ms); });
    }
    void TearDown() override
    {
        CClock::setFunctions(CClock::NowFunction(), CClock::SleepFunction());
        CGlobal::deleteGlobalLogger();
    }

    QString real(const QString &systemPath) const { return QString::fromStdString(sim.Root()) + systemPath; }

    // The requests the HTTPS front end received since the journal was last
    // cleared, as "METHOD target".
    std::vector<std::string> requestLines()
    {
        std::vector<std::string> lines;
        for (const zolsimtest::HttpsRequest &r : sim.HttpsRequests())
            lines.push_back(r.method + " " + r.target);
        return lines;
    }

    // A GET through the adapter's REST entry; its answer in response when
    // given.
    static int get(CNORVAAdapter &adapter, const std::string &uri, QByteArray *response = nullptr)
    {
        QByteArray scratch;
        QString etag;
        return adapter.performOperation(QStringLiteral("rawget"), QString::fromStdString(uri),
                                        response ? *response : scratch, etag, CHIntent());
    }

    bool store(const std::string &path, const std::string &bodyJson)
    {
        return sim.Op("dataservice_store", "{\"path\":\"" + path + "\",\"body\":" + bodyJson + "}");
    }
    bool drop(const std::string &path) { return sim.Op("dataservice_drop", "{\"path\":\"" + path + "\"}"); }
    // The next matching request answered with this status (and message id).
    bool answerWith(int status, const std::string &method, int count = 1, const std::string &messageId = "")
    {
        std::string fault = "{\"kind\":\"dataservice_status\",\"status\":" + std::to_string(status) +
                            ",\"method\":\"" + method + "\",\"count\":" + std::to_string(count);
        if (!messageId.empty())
            fault += ",\"message_id\":\"" + messageId + "\"";
        return sim.Fault(fault + "}");
    }

    zolsimtest::ZolSim sim;
    zolsimclient::Controller controller;
    testsupport::SyslogRecorder syslog;
    testsupport::LogFileReader log;
    SleepRecorder waits;
};

} // namespace adaptertest
