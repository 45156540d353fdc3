// The schedule derivation of the settings store against the simulated
// controller's clock, read through the REST data service adapter: a
// schedule is past only a whole minute or more before the controller's time.
#include "norvaadapter_fixture.h"

#include "dataservice/jsoninterface.h"
#include "generationflag.h"
#include "hintent/hintent.h"

#include <QDateTime>
#include <QFile>

#include <ostream>

namespace {

using namespace adaptertest;

// Writes a CQNData.json with an install state and a schedule, lets a CJsonInterface store derive
// its schedule state from it, and reads the result back with getScheduleState. The store reaches
// the controller through an adapter, so the simulated clock has to be set before the derivation.
// Code 7 stands for a schedule that is past and 6 for one that isn't. The schedule times in the
// parameterized cases are offsets from this fixed UTC moment, so the host's clock plays no part in
// the expected codes.
const QDateTime kControllerTime = QDateTime(QDate(2024, 5, 1), QTime(13, 45, 0), Qt::UTC);

struct LatenessCase
{
    const char *name;
    // Negative means the schedule lies before the controller's time: -60 puts it at 13:44:00
    // against 13:45:00.
    int offsetSeconds;  // the schedule against the controller's clock
    int code;
};

void PrintTo(const LatenessCase &c, std::ostream *os) { *os << c.name; }

class ControllerClockSchedule : public AdapterTest, public ::testing::WithParamInterface<LatenessCase>
{
};

TEST_P(ControllerClockSchedule, IsPastFromAWholeMinuteLate)
{
    const LatenessCase &c = GetParam();
    testsupport::GenerationFlag flag(false);
    ASSERT_TRUE(sim.Op("date_time", "{\"value\":\"" + kControllerTime.toString(Qt::ISODate).toStdString() + "\"}"));
    QFile file(real("/opt/pevra/vital/CQNData.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"InstallState":{"InstallOrStageOccurredViaMode":"StagedInAutoMode"},)"
                              R"("InstallSchedule":{"DateTime":"%1",)"
                              R"("ScheduleOptions":"StageImmediatelyAndRetryAtDeployTime"}})")
                   .arg(kControllerTime.addSecs(c.offsetSeconds).toString(Qt::ISODate))
                   .toUtf8());
    // Closing flushes the buffered text, so the store finds the complete file.
    file.close();

    zolsimclient::Adapter adapter(controller);
    CJsonInterface store(false, &adapter);
    store.deriveScheduleFromInstallState("Staged", HSharedPtr(new CHIntent("Schedule")));
    EXPECT_EQ(store.getScheduleState(), c.code);
    // Exactly one request is expected: the clock is read once and nothing else is asked of the
    // controller.
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET /redfish/v1/Managers/1/DateTime/"});
}

// The rows at -59 and -60 seconds pin both sides of the one-minute limit.
INSTANTIATE_TEST_SUITE_P(
    Lateness, ControllerClockSchedule,
    ::testing::Values(LatenessCase{"FiftyNineSecondsLateIsNotPast", -59, 6},
                      LatenessCase{"SixtySecondsLateIsPast", -60, 7},
                      LatenessCase{"AheadIsNotPast", 600, 6}),
    [](const ::testing::TestParamInfo<LatenessCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, AnUnreadableControllerClockIsNeverLate)
{
    // Makes the clock request fail, so the store has no controller time to compare with.
    ASSERT_TRUE(answerWith(500, "GET", -1));
    QFile file(real("/opt/pevra/vital/CQNData.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A schedule from the year 2000 would be past by a working clock, so getting 6 can be put down
    // to the failed read.
    file.write(R"({"InstallState":{"InstallOrStageOccurredViaMode":"StagedInAutoMode"},)"
               R"("InstallSchedule":{"DateTime":"2000-01-01T00:00:00Z",)"
               R"("ScheduleOptions":"StageImmediatelyAndRetryAtDeployTime"}})");
    file.close();
    zolsimclient::Adapter adapter(controller);
    CJsonInterface store(false, &adapter);
    store.deriveScheduleFromInstallState("Staged", HSharedPtr(new CHIntent("Schedule")));
    EXPECT_EQ(store.getScheduleState(), 6);
}

} // namespace
