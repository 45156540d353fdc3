// IMPORTCONFIGFROMROVAN against the simulated controller, which serves the
// baseline image as a DVD the host mounts by itself: the self-update states
// it runs in, the package folder and settings file it finds on the image,
// what reaches its SET executor, the result of each path, and the eject that
// follows every good mount.
#include "settingsfilesupport.h"
#include "virtualmedia_fixture.h"

#include "config/importconfigfromrovancommandexecutor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <rapidjson/document.h>

#include <algorithm>
#include <ostream>

using settingsfiletest::KeepingSetExecutor;
using settingsfiletest::TableMetadata;

namespace {

using namespace adaptertest;

const char kImageUrl[] = "https://u:pw@h/sp.iso";
const QString kImageMount = QStringLiteral("/vmfs/volumes/sp");
const QString kNine = QStringLiteral("zrpevra-1.0.1-9.linux.x86_64_conf");
const QString kTen = QStringLiteral("zrpevra-1.0.1-10.linux.x86_64_conf");

class RovanTest : public VirtualMediaTest
{
protected:
    void SetUp() override
    {
        VirtualMediaTest::SetUp();
        if (HasFatalFailure())
            return;
        metadata.bools["ZRPEVRA.IsSelfUpdate"] = true;
        metadata.strings["Settings.RequestStatus"] = "Installing";
        metadata.strings["Settings.UriBaseline"] = kImageUrl;
        set.reset(new KeepingSetExecutor(&metadata));
    }

    // The baseline image with these entries, mounted by the host at
    // kImageMount once inserted.
    void serveImage(const std::vector<std::pair<QString, QByteArray>> &entries)
    {
        ASSERT_TRUE(serve(kImageUrl, medium(QStringLiteral("sp"), entries), kImageMount));
    }

    int run()
    {
        // Built as the factory builds it: without an operator.
        CImportConfigFromROVANCommandExecutor executor(false, true, &metadata, adapter.get(), nullptr, HIntentList(),
                                                       set);
        return executor.execute();
    }

    static bool has(const Entries &entries, const std::string &entry)
    {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    // The value of the one entry SET was handed for key.
    QString handed(const char *key) const
    {
        for (const HSharedPtr &entry : set->handed)
            if (entry->getString("parameter_name") == QLatin1String(key))
                return entry->getString("parameter_value");
        return QStringLiteral("(none)");
    }

    TableMetadata metadata;
    QSharedPointer<KeepingSetExecutor> set;
};

// ---- the self-update states ----------------------------------------------------------------------------

TEST_F(RovanTest, OnlyASelfUpdateThatIsInstallingMayImport)
{
    const struct {
        const char *name;
        bool isSelfUpdate;
        const char *requestStatus;
        bool allowed;
    } cases[] = {
        {"installing in small letters", true, "installing", true},
        {"not a self-update", false, "Installing", false},
        {"a self-update that is idle", true, "Idle", false},
    };
    serveImage({{QStringLiteral("packages/") + kTen + QStringLiteral("/pevra_cfg.dat"), "[<SAVELOGS>]\ntrue\n"}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        metadata.bools["ZRPEVRA.IsSelfUpdate"] = c.isSelfUpdate;
        metadata.strings["Settings.RequestStatus"] = QLatin1String(c.requestStatus);
        set->runs = 0;
        ASSERT_TRUE(sim.ClearJournal());
        log.takeEntries();
        testsupport::ConsoleCapture console;
        EXPECT_EQ(run(), c.allowed ? 0 : 1);
        EXPECT_EQ(console.take(), "") << "nothing of its own reaches the console";
        EXPECT_EQ(set->runs, c.allowed ? 1 : 0);
        EXPECT_EQ(has(log.takeEntries(), infoEntry(QStringLiteral("Current deploy status is %1. ImportConfig command "
                                                                  "is not allowed")
                                                       .arg(QLatin1String(c.requestStatus)))),
                  !c.allowed);
        EXPECT_EQ(mediaPatches().size(), c.allowed ? 2u : 0u) << "an insert and an eject, or no virtual-media request";
    }
}

// ---- what the image holds ------------------------------------------------------------------------------

struct ImageCase
{
    std::string name;
    std::vector<std::pair<QString, QByteArray>> image;
    int setAnswer;
    int result;
    int setRuns;
    std::string logged;    // among every entry of the run
    QString savelogs;      // the SAVELOGS value SET was handed, "(none)" for none
    std::string console;   // what the run printed
};

void PrintTo(const ImageCase &c, std::ostream *os) { *os << c.name; }

class RovanImage : public RovanTest, public ::testing::WithParamInterface<ImageCase>
{
};

TEST_P(RovanImage, FindsTheSettingsFileAppliesItAndEjectsTheImage)
{
    const ImageCase &c = GetParam();
    serveImage(c.image);
    set->answer = c.setAnswer;
    ASSERT_TRUE(sim.ClearJournal());
    log.takeEntries();
    testsupport::ConsoleCapture console;
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(console.take(), c.console);
    EXPECT_EQ(set->runs, c.setRuns);
    EXPECT_EQ(handed("SAVELOGS"), c.savelogs);
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(has(entries, c.logged)) << c.logged;
    EXPECT_TRUE(has(entries, infoEntry(QStringLiteral("Dismounting ISO\n"))));
    EXPECT_EQ(ejects(), 1u) << "every path after a good mount ejects";
    EXPECT_FALSE(log.wholeLog().contains("pw@"));
}

const QByteArray kSaveLogsTrue("[<SAVELOGS>]\ntrue\n");
const QByteArray kSaveLogsFalse("[<SAVELOGS>]\nfalse\n");
const std::string kApplied = infoEntry(
    QStringLiteral("Configuration settings imported successfully and will take effect during stage/deploy operation"));
const std::string kNoFile = errorEntry(QStringLiteral("Config file  does not exist in ROVAN"));

const ImageCase kImageCases[] = {
    {"TheTenthBuildSortsFirst",
     {{QStringLiteral("packages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsFalse},
      {QStringLiteral("packages/") + kTen + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}},
     0, 0, 1, kApplied, "true", ""},
    {"CapitalsSortAsSmallLetters",
     {{QStringLiteral("packages/ZRPEVRA-1.0.1-2.LINUX.X86_64_CONF/pevra_cfg.dat"), kSaveLogsTrue},
      {QStringLiteral("packages/zrpevra-1.0.1-3.linux.x86_64_conf/pevra_cfg.dat"), kSaveLogsFalse}},
     0, 0, 1, kApplied, "true", ""},
    {"TheSwpackagesOfZr",
     {{QStringLiteral("zr/swpackages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}},
     0, 0, 1, kApplied, "true", ""},
    {"PackagesIsSearchedAloneWhenBothAreThere",
     {{QStringLiteral("packages/other/"), QByteArray()},
      {QStringLiteral("zr/swpackages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}},
     0, 0, 0, kNoFile, "(none)", ""},
    {"NoMatchingFolder", {{QStringLiteral("packages/zrpevra-2.0-1_conf/pevra_cfg.dat"), kSaveLogsTrue}}, 0, 0, 0,
     kNoFile, "(none)", ""},
    {"AMatchingFileIsNoFolder", {{QStringLiteral("packages/") + kNine, kSaveLogsTrue}}, 0, 0, 0, kNoFile, "(none)",
     ""},
    {"TheFolderLacksTheFile",
     {{QStringLiteral("packages/") + kNine + QStringLiteral("/other.dat"), kSaveLogsTrue}},
     0, 0, 0,
     errorEntry(QStringLiteral("Config file /vmfs/volumes/sp/packages/%1/pevra_cfg.dat does not exist in ROVAN").arg(kNine)),
     "(none)", ""},
    {"ARefusedValueIsShownAndNothingApplied",
     {{QStringLiteral("packages/") + kNine + QStringLiteral("/pevra_cfg.dat"), "[<POLLINGINTERVALINMINUTES>]\n1\n"}},
     0, 0, 0,
     errorEntry(QStringLiteral("Error while reading config file /vmfs/volumes/sp/packages/%1/pevra_cfg.dat").arg(kNine)),
     "(none)", "Invalid options: Value given is out of range (2-1440)\n"},
    {"SetsResultIsTheImports",
     {{QStringLiteral("packages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}},
     15, 15, 1, errorEntry(QStringLiteral("Failed to import configuration settings")), "true", ""},
};

INSTANTIATE_TEST_SUITE_P(Images, RovanImage, ::testing::ValuesIn(kImageCases),
                         [](const ::testing::TestParamInfo<ImageCase> &info) { return info.param.name; });

// ---- mount failures ------------------------------------------------------------------------------------

TEST_F(RovanTest, AFailedMountAnswersTheMountersCodeAndDismountsNothing)
{
    const struct {
        const char *name;
        bool busy;
        int result;
        std::string logged;
    } cases[] = {
        {"busy", true, 29, errorEntry(QStringLiteral("Unable to mount ROVAN because Zol virtual media is busy"))},
        {"not served", false, 1, errorEntry(QStringLiteral("Unable to mount ROVAN"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busy) {
            serveImage({{QStringLiteral("packages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}});
            // The adapter tries an insert three times before it answers busy.
            ASSERT_TRUE(sim.Fault(R"({"kind":"virtual_media_connections","count":3})"));
        } else {
            ASSERT_TRUE(sim.Op("virtual_media_images", R"({"images":{}})"));
        }
        ASSERT_TRUE(sim.ClearJournal());
        log.takeEntries();
        EXPECT_EQ(run(), c.result);
        const Entries entries = log.takeEntries();
        EXPECT_TRUE(has(entries, c.logged));
        EXPECT_FALSE(has(entries, infoEntry(QStringLiteral("Dismounting ISO\n"))));
        EXPECT_EQ(set->runs, 0);
        // A busy controller took no image; one it could not use the mounter
        // ejected itself.
        EXPECT_EQ(ejects(), c.busy ? 0u : 1u);
    }
}

// The controller refusing the eject changes nothing of the import's result.
TEST_F(RovanTest, AFailingDismountIsLoggedAndLeavesTheResult)
{
    // Refuses every slot PATCH from the moment SET runs, so only the eject.
    class RefusingMediaSetExecutor : public KeepingSetExecutor
    {
    public:
        RefusingMediaSetExecutor(CPEVRAMetadataInterface *metadata, zolsimtest::ZolSim &sim)
            : KeepingSetExecutor(metadata), m_sim(sim)
        {
        }
        int execute() override
        {
            refused = m_sim.Fault(R"({"kind":"virtual_media_connections","count":-1,"text":"refused"})");
            return KeepingSetExecutor::execute();
        }
        bool refused = false;

    private:
        zolsimtest::ZolSim &m_sim;
    };
    QSharedPointer<RefusingMediaSetExecutor> refusing(new RefusingMediaSetExecutor(&metadata, sim));
    set = refusing;
    serveImage({{QStringLiteral("packages/") + kNine + QStringLiteral("/pevra_cfg.dat"), kSaveLogsTrue}});
    log.takeEntries();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(refusing->refused);
    const Entries entries = log.takeEntries();
    EXPECT_TRUE(has(entries, kApplied));
    EXPECT_TRUE(has(entries, infoEntry(QStringLiteral("Dismounting ISO failed\n"))));
}

// ---- the search, on its own ----------------------------------------------------------------------------

TEST_F(RovanTest, AnEarlierMountPointsFolderWinsOverALaterOnes)
{
    for (const char *path : {"/m1/zr/swpackages", "/m2/packages"})
        QDir().mkpath(real(QLatin1String(path)));
    EXPECT_EQ(CImportConfigFromROVANCommandExecutor::findPackageFolder({"/m0", "/m1", "/m2"}),
              QStringLiteral("/m1/zr/swpackages"));
    EXPECT_EQ(CImportConfigFromROVANCommandExecutor::findPackageFolder({"/m0"}), QString());
    EXPECT_EQ(CImportConfigFromROVANCommandExecutor::findSettingsFile(QString()), QString());
}

} // namespace
