// Host probes, URL masking, the platform hooks and locks, and virtual-media
// mounts, against the stand-ins of sim/bin in a temporary root.
#include "childprocess.h"
#include "generationflag.h"
#include "hosttools.h"
#include "scopedenvironment.h"
#include "logger_testsupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using hosttools::ToolCall;

namespace {

const QString kMountDirectory = QStringLiteral("/media/zrpevravmediaiso");

class HostToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
    }

    QByteArray log() const { return readAll(root.real(CGlobal::mainLogFilePath())); }
    std::vector<ToolCall> calls() const { return hosttools::toolCalls(root.path()); }
    bool state(const QString &tool, const QString &name, const QByteArray &content)
    {
        return hosttools::writeToolState(root.path(), tool, name, content);
    }

    TempRoot root;
    SyslogRecorder syslog;
    hosttools::StandInsOnPath standIns;
};

// --- URL masking -------------------------------------------------------------

struct MaskCase
{
    const char *name;
    QString url;
    QString masked;
};

class MaskUriCredentials : public HostToolTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(MaskUriCredentials, HidesTheUserInformationWhole)
{
    const MaskCase &c = GetParam();
    QString url = c.url;
    CGlobal::maskUriCredentials(url);
    EXPECT_EQ(url, c.masked);
    if (c.url != c.masked) {
        EXPECT_TRUE(log().contains(QStringLiteral(":: the masked uri is : %1\n").arg(c.masked).toUtf8()));
    } else {
        EXPECT_FALSE(log().contains("the masked uri is"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, MaskUriCredentials,
    ::testing::Values(
        MaskCase{"UserAndPassword", QStringLiteral("https://admin:s3cret@zol.example/baseline.iso"),
                 QStringLiteral("https://<********>zol.example/baseline.iso")},
        MaskCase{"PlainHttp", QStringLiteral("http://admin:pw@10.0.0.5"), QStringLiteral("http://<********>10.0.0.5")},
        MaskCase{"PasswordHoldingAnAt", QStringLiteral("https://admin:p@ss@w0rd@host:8443/x"),
                 QStringLiteral("https://<********>host:8443/x")},
        MaskCase{"AnAtInThePathStays", QStringLiteral("https://u:p@host/a@b"), QStringLiteral("https://<********>host/a@b")},
        MaskCase{"PasswordHoldingASlashIsStillHidden", QStringLiteral("https://u:pa/ss@host/iso"),
                 QStringLiteral("https://<********>host/iso")},
        MaskCase{"TextBeforeTheUrlStays", QStringLiteral("uri=https://u:p@host"), QStringLiteral("uri=https://<********>host")},
        MaskCase{"SchemeInCapitals", QStringLiteral("HTTPS://u:pw@h/CFG.IMG"), QStringLiteral("HTTPS://<********>h/CFG.IMG")},
        MaskCase{"NoCredentials", QStringLiteral("https://zol.example:443/baseline.iso"),
                 QStringLiteral("https://zol.example:443/baseline.iso")},
        MaskCase{"UserWithoutPassword", QStringLiteral("https://user@host/iso"), QStringLiteral("https://user@host/iso")},
        MaskCase{"NotAUrl", QStringLiteral("/vmfs/volumes/a:b@c"), QStringLiteral("/vmfs/volumes/a:b@c")},
        MaskCase{"Ftp", QStringLiteral("ftp://user:pw@files.example/sp/baseline.iso"),
                 QStringLiteral("ftp://<********>files.example/sp/baseline.iso")},
        MaskCase{"Sftp", QStringLiteral("sftp://deploy:s3cret@10.1.1.1:22/b.iso"),
                 QStringLiteral("sftp://<********>10.1.1.1:22/b.iso")},
        MaskCase{"OtherSchemeInCapitals", QStringLiteral("FTP://User:Pw@Host/B.ISO"), QStringLiteral("FTP://<********>Host/B.ISO")},
        MaskCase{"PasswordHoldingAtAndColon", QStringLiteral("ftp://op:p@ss:w:rd@host/x.iso"),
                 QStringLiteral("ftp://<********>host/x.iso")},
        MaskCase{"PasswordHoldingASchemeMark", QStringLiteral("https://u:pa://ss@host/x"), QStringLiteral("https://<********>host/x")},
        MaskCase{"SchemeWithPlus", QStringLiteral("svn+ssh://u:pw@repo/trunk"), QStringLiteral("svn+ssh://<********>repo/trunk")},
        MaskCase{"EveryAddressOfALine", QStringLiteral("from ftp://a:1@h1/x to sftp://b:2@h2/y"),
                 QStringLiteral("from ftp://<********>h1/x to sftp://<********>h2/y")},
        MaskCase{"MaskedBeforeStaysAsItIs", QStringLiteral("ftp://<********>host:21/a@b"),
                 QStringLiteral("ftp://<********>host:21/a@b")},
        MaskCase{"FtpUserWithoutPassword", QStringLiteral("ftp://anonymous@host/iso"), QStringLiteral("ftp://anonymous@host/iso")}),
    [](const ::testing::TestParamInfo<MaskCase> &info) { return std::string(info.param.name); });

// A log line can carry several addresses (a body naming the baseline and an
// image, say): every one of them loses its user information.
TEST_F(HostToolTest, MaskingForALogLineHidesEveryAddressesCredentials)
{
    const QString body = QStringLiteral(R"({"Image":"https://u1:pw1@a.example/x.iso","Baseline":"http://u2:pw2@b/y"})");
    const QString shown = CGlobal::maskAllUriCredentials(body);
    for (const char *secret : {"u1", "pw1", "u2", "pw2"})
        EXPECT_FALSE(shown.contains(QLatin1String(secret))) << secret << " in " << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral(R"({"Image":"https://<********>)")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("b/y\"}")));
    EXPECT_EQ(CGlobal::maskAllUriCredentials(QStringLiteral("https://host/plain")), QStringLiteral("https://host/plain"));
}

// --- driver package and controller generation ---------------------------------

TEST_F(HostToolTest, ZolVibProbeAsksEsxcliAndAnswersItsStatus)
{
    struct Case { const char *name; QByteArray state; int forcedStatus; bool installed; };
    const Case cases[] = {
        {"installed", R"({"vibs":[{"Name":"zol","Version":"2.1.0-1"}]})", 0, true},
        {"other packages only", R"({"vibs":[{"Name":"zolx"}]})", 0, false},
        {"no packages", "{}", 0, false},
        {"esxcli fails", R"({"vibs":[{"Name":"zol"}]})", 1, false},
    };
    for (const Case &c : cases) {
        QFile::remove(root.real(QStringLiteral("/sim/esxcli/status")));
        ASSERT_TRUE(state(QStringLiteral("esxcli"), QStringLiteral("state.json"), c.state));
        if (c.forcedStatus) {
            ASSERT_TRUE(hosttools::forceToolStatus(root.path(), QStringLiteral("esxcli"), c.forcedStatus));
        }
        EXPECT_EQ(CGlobal::isZolVibInstalled(), c.installed) << c.name;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back().args, QStringList({"software", "vib", "get", "-n", "zol"})) << c.name;
    }
    EXPECT_TRUE(log().contains(":: The operation return code is : (1)\n"));
}

TEST_F(HostToolTest, NewGenerationFlagFollowsTheLspciListing)
{
    struct Case { const char *name; QByteArray listing; const char *pattern; bool flag; };
    const Case cases[] = {
        {"newer controller listed", hosttools::fixture(QStringLiteral("lspci/newgeneration.txt")), nullptr, true},
        {"older controller only", hosttools::fixture(QStringLiteral("lspci/oldgeneration.txt")), nullptr, false},
        {"no listing", QByteArray(), nullptr, false},
        {"pattern from the setting", hosttools::fixture(QStringLiteral("lspci/oldgeneration.txt")), "1f7e:0a02", true},
        {"shell text in the setting is only a pattern", hosttools::fixture(QStringLiteral("lspci/newgeneration.txt")),
         "x\" > /dev/null; touch \"$PEVRA_ROOT/planted\"; echo \"", false},
    };
    const testsupport::GenerationFlag keep(true);
    for (const Case &c : cases) {
        ASSERT_FALSE(c.listing.isNull() && c.flag) << "fixture missing for " << c.name;
        QFile::remove(root.real(QStringLiteral("/sim/lspci/listing")));
        if (!c.listing.isEmpty()) {
            ASSERT_TRUE(state(QStringLiteral("lspci"), QStringLiteral("listing"), c.listing));
        }
        const ScopedEnvironment pattern("PEVRA_ZOL_PCI_PATTERN", c.pattern);
        CGlobal::setNewGenerationController(!c.flag);
        CGlobal::detectNewGenerationController();
        EXPECT_EQ(CGlobal::isNewGenerationController(), c.flag) << c.name;
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back().tool, QStringLiteral("lspci"));
        EXPECT_EQ(calls().back().args, QStringList{QStringLiteral("-p")});
    }
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/planted"))));
}

TEST(NewGenerationFlag, IsSetWhenTheProcessStarts)
{
    // A fresh run of this test binary: other tests here change the flag.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(std::exit(CGlobal::isNewGenerationController() ? 7 : 8), ::testing::ExitedWithCode(7), "");
}

TEST_F(HostToolTest, ServerGenerationComesFromTheProductName)
{
    struct Case { const char *name; const char *output; int result; const char *generation; };
    const Case cases[] = {
        {"generation in the product name", "System Information\n\tProduct Name: ZR Server Vyr10\n\tVersion: 1\n", 0, "Vyr10"},
        {"blank inside the generation", "\tProduct Name: ZR Server Vyr 11 Plus\n", 0, "Vyr 11"},
        {"no generation", "\tProduct Name: Other Box 9000\n", 1, "unchanged"},
        {"no product name", "System Information\n", 1, "unchanged"},
    };
    const QString tools = root.real(QStringLiteral("/tools"));
    QDir().mkpath(tools);
    const ScopedEnvironment path("PATH", ((tools + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH")).constData());
    for (const Case &c : cases) {
        QFile script(tools + QStringLiteral("/dmidecode"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\n[ \"$*\" = \"-t 1\" ] || exit 2\nprintf '%s' '") + c.output + "'\n");
        script.close();
        ASSERT_EQ(::chmod(QFile::encodeName(script.fileName()).constData(), 0755), 0);
        QString generation = QStringLiteral("unchanged");
        EXPECT_EQ(CGlobal::readServerGeneration(generation), c.result) << c.name;
        EXPECT_EQ(generation, QString::fromUtf8(c.generation)) << c.name;
    }
}

// --- hooks and locks -----------------------------------------------------------

// The service's own kind (0) is the root's service lock (serviceinstance_test).
TEST(PlatformHooks, AnswerNothingRunningAndReleaseSucceeds)
{
    EXPECT_FALSE(CGlobal::isInstallerRunning());
    for (const int kind : {1, 7})
        EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(kind)) << kind;
    EXPECT_EQ(CGlobal::releaseLockFileForConcurrency(1), 0);
    EXPECT_EQ(CGlobal::getInstallationGuid(), QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(CGlobal::getInstallationGuid().size(), 36);
}

TEST(ConcurrencyLock, HeldUntilTheProcessEndsAndOnePerKind)
{
    TempRoot root;
    SyslogRecorder syslog;
    const QString installation = root.real(QStringLiteral("/opt/pevra"));
    QDir().mkpath(installation + QStringLiteral("/bin"));
    const int result = inChild([&installation] {
        CGlobal::setExecutableDirectory(installation + QStringLiteral("/bin"));
        if (CGlobal::lockFileForConcurrency(1) != 0)
            return 10;
        if (CGlobal::lockFileForConcurrency(1) != 0)
            return 11; // the holder asking again keeps its lock
        struct stat info;
        if (::stat(QFile::encodeName(installation + QStringLiteral("/ondemand.lock")).constData(), &info) != 0
            || (info.st_mode & 0777) != 0700)
            return 12;
        // Another process: the on-demand lock is taken, the service lock not.
        const int other = inChild([] {
            if (CGlobal::lockFileForConcurrency(1) != 1)
                return 20;
            return CGlobal::lockFileForConcurrency(0) == 0 ? 0 : 21;
        });
        return other;
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(QFileInfo::exists(installation + QStringLiteral("/service.lock")));
}

TEST(ConcurrencyLock, WithoutTheExecutablesDirectoryNothingIsLocked)
{
    TempRoot root;
    SyslogRecorder syslog;
    root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
    const QString log = root.real(QStringLiteral("/opt/pevra/tmp/pevra_1.log"));
    const int result = inChild([] {
        CGlobal::initializeLogging(QStringLiteral("pevra"));
        CGlobal::setExecutableDirectory(QString());
        return CGlobal::lockFileForConcurrency(0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(readAll(log).contains(":: Unable to get temp path\n"));
}

// --- virtual media -------------------------------------------------------------

class VirtualMedia : public HostToolTest
{
protected:
    void SetUp() override
    {
        HostToolTest::SetUp();
        root.makeDirectory(QStringLiteral("/dev"));
        QFile device(root.real(QStringLiteral("/dev/sr0")));
        ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    }
    bool mountDirectoryExists() const { return QFileInfo(root.real(kMountDirectory)).isDir(); }
};

TEST_F(VirtualMedia, MountAndUnmountRunTheToolsWithExactArgumentsAndTidyUp)
{
    ASSERT_TRUE(state(QStringLiteral("mount"), QStringLiteral("content/sr0/payload.txt"), "on the medium"));
    ASSERT_EQ(CGlobal::mountVirtualMedia(QStringLiteral("/dev/sr0")), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].tool, QStringLiteral("mount"));
    EXPECT_EQ(calls()[0].args, QStringList({root.real(QStringLiteral("/dev/sr0")), root.real(kMountDirectory)}));
    EXPECT_EQ(readAll(root.real(kMountDirectory + QStringLiteral("/payload.txt"))), QByteArray("on the medium"));

    ASSERT_TRUE(CGlobal::unmountVirtualMedia(QStringLiteral("/dev/sr0")));
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].tool, QStringLiteral("umount"));
    EXPECT_EQ(calls()[1].args, QStringList{root.real(QStringLiteral("/dev/sr0"))});
    EXPECT_FALSE(mountDirectoryExists());
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/media")))) << "emptied parents go too";
    EXPECT_TRUE(QFileInfo(root.path()).isDir()) << "never above the root";
    const QByteArray text = log();
    // The entry wraps at the log's width; the exact words are in the call log.
    EXPECT_TRUE(text.contains(":: Mounting virtual media using command [mount "));
    EXPECT_TRUE(text.contains(":: Unmount command returned 0\n"));
}

TEST_F(VirtualMedia, AFailedMountLeavesNoDirectoryButKeepsParentsInUse)
{
    struct Case { const char *name; QString device; bool otherEntryInMedia; };
    const Case cases[] = {
        {"device missing", QStringLiteral("/dev/sr9"), false},
        {"device missing, /media in use", QStringLiteral("/dev/sr9"), true},
    };
    for (const Case &c : cases) {
        QDir(root.real(QStringLiteral("/media"))).removeRecursively();
        if (c.otherEntryInMedia)
            root.makeDirectory(QStringLiteral("/media/other"));
        EXPECT_EQ(CGlobal::mountVirtualMedia(c.device), 1) << c.name;
        EXPECT_FALSE(mountDirectoryExists()) << c.name;
        EXPECT_EQ(QFileInfo::exists(root.real(QStringLiteral("/media"))), c.otherEntryInMedia) << c.name;
    }
    EXPECT_TRUE(log().contains(":: Mount command failed with status [32]\n"));
}

TEST_F(VirtualMedia, AFailedUnmountKeepsTheDirectory)
{
    ASSERT_EQ(CGlobal::mountVirtualMedia(QStringLiteral("/dev/sr0")), 0);
    ASSERT_TRUE(hosttools::forceToolStatus(root.path(), QStringLiteral("umount"), 32));
    EXPECT_FALSE(CGlobal::unmountVirtualMedia(QStringLiteral("/dev/sr0")));
    EXPECT_TRUE(mountDirectoryExists());
    EXPECT_TRUE(log().contains(":: Unmount command returned 32\n"));
}

TEST_F(VirtualMedia, DevicePathsReachTheToolAsOneArgumentAndNeverAsOptions)
{
    EXPECT_EQ(CGlobal::mountVirtualMedia(QStringLiteral("/dev/sr0; touch /planted")), 1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args.size(), 2);
    EXPECT_EQ(calls()[0].args[0], root.real(QStringLiteral("/dev/sr0; touch /planted")));

    for (const QString &device : {QStringLiteral("-oremount,rw"), QString()}) {
        EXPECT_EQ(CGlobal::mountVirtualMedia(device), 1);
        EXPECT_FALSE(CGlobal::unmountVirtualMedia(device));
    }
    EXPECT_EQ(calls().size(), 1u) << "refused paths run no tool";
    EXPECT_FALSE(mountDirectoryExists());
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/planted"))));
}

TEST_F(VirtualMedia, IsoImagesMountThroughTheLoopOption)
{
    QFile image(root.real(QStringLiteral("/images/baseline.iso")));
    QDir().mkpath(root.real(QStringLiteral("/images")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.close();
    ASSERT_EQ(CGlobal::mountIsoImage(QStringLiteral("/images/baseline.iso"), QStringLiteral("/mnt/iso")), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, QStringList({"-o", "loop", root.real(QStringLiteral("/images/baseline.iso")),
                                            root.real(QStringLiteral("/mnt/iso"))}));
    EXPECT_EQ(CGlobal::mountIsoImage(QStringLiteral("/images/missing.iso"), QStringLiteral("/mnt/other")), 1);
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/mnt/other"))));
    EXPECT_TRUE(QFileInfo(root.real(QStringLiteral("/mnt"))).isDir()) << "only the caller's directory goes";
}

TEST_F(HostToolTest, HexBytesAreLoggedInOneEntry)
{
    CGlobal::logHexBytes(QByteArray::fromRawData("\x00\x7f\xff", 3));
    EXPECT_TRUE(log().contains(":: 00 7f ff\n")) << "the entry's trailing blank is trimmed";
}

} // namespace
