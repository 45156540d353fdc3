// The clear-staging command over the data-service interface against the
// simulated controller: a staging directory left under the former install
// directory is moved, and the new path reaches the controller's namespace
// as well as the local record; a refusal by request state sends nothing.
#include "norvainterface_fixture.h"
#include "namespacedocuments.h"

#include "dataservice/jsoninterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "staging/clearstagingdirectorycommandexecutor.h"
#include "dataservice/stagingdirectorycheck.h"

#include <QDir>
#include <QFile>

namespace {

using namespace interfacetest;

class ClearStagingAgainstZolsim : public InterfaceTest
{
protected:
    void plantLocal(const char *requestStatus, const char *stagingDirectory)
    {
        for (const auto &file : {std::make_pair("CPEVRASettingsData", std::string("{\"RequestStatus\":\"") +
                                                                            requestStatus + "\"}"),
                                 std::make_pair("CPEVRAData", std::string("{\"StagingDirectory\":\"") +
                                                                  stagingDirectory + "\"}")}) {
            QFile out(real(QStringLiteral("/opt/pevra/vital/%1.json").arg(QLatin1String(file.first))));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(file.second.c_str());
        }
    }
    int clear()
    {
        CJsonInterface localStore(false, nullptr);
        CPEVRAMetadataInterface metadata(norva.get(), &localStore, false);
        CClearStagingDirectoryCommandExecutor executor(true, false, &metadata, false, false);
        return executor.execute();
    }
    std::string storedLocally()
    {
        const HSharedPtr record = CHIntent::loadFromJsonFile(QStringLiteral("CPEVRAData"));
        return record ? record->getStringValue(QStringLiteral("StagingDirectory")).toStdString() : "no record";
    }
};

TEST_F(ClearStagingAgainstZolsim, TheMovedStagingDirectoryReachesTheControllerAndTheRecord)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    plantLocal("Idle", "/OPT/ZR/ZRPEVRA/STAGINGDIRECTORY");
    QDir().mkpath(real(QStringLiteral("/opt/pevra/tmp/stagingdirectory/logs")));
    // The new place holds an earlier stage's files and the agent's marker.
    ASSERT_TRUE(markStagingDirectory(QStringLiteral("/opt/pevra/tmp/stagingdirectory")));
    ASSERT_TRUE(sim.ClearJournal());

    EXPECT_EQ(clear(), 0);
    EXPECT_EQ(bodyOf("PATCH", kRoot), json(R"({"StagingDirectory":"/opt/pevra/tmp/stagingdirectory"})"));
    EXPECT_EQ(stored(kRoot)["StagingDirectory"].asString(), "/opt/pevra/tmp/stagingdirectory");
    EXPECT_EQ(storedLocally(), "/opt/pevra/tmp/stagingdirectory");
    EXPECT_TRUE(QDir(real(QStringLiteral("/opt/pevra/tmp/stagingdirectory")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(ClearStagingAgainstZolsim, ARefusalByRequestStateSendsNothing)
{
    ASSERT_TRUE(store(kRoot, namespacedocuments::kRootDocument));
    plantLocal("installedpendingreboot", "/opt/zr/zrpevra/stagingdirectory");
    ASSERT_TRUE(sim.ClearJournal());
    EXPECT_EQ(clear(), 1);
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_EQ(storedLocally(), "/opt/zr/zrpevra/stagingdirectory");
}

} // namespace
