// The start-up diagnosis: which one sentence each kind of controller and
// host gets, that it is printed once per adapter, and that the
// higher-security case is also logged on the service channel.
#include "hosttools.h"
#include "norvaadapter_fixture.h"
#include "otherservice.h"

#include "zol/norvaadapter.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <memory>
#include <ostream>

namespace {

using namespace adaptertest;
using testsupport::ConsoleCapture;

const std::string kFirmwareTooOld =
    "Current Zol version is less than v2.30. Upgrade Zol firmware to v2.30 or higher";
const std::string kDriverMissing =
    "Zol Channel Interface Driver is not installed; PEVRA cannot function with out Zol Channel Interface Driver";
const std::string kLegacy = "Unable to read Zol version details. Ensure that Zol version is v2.30 or higher";
const std::string kServiceNotRunning =
    "PEVRA service is not running. Execute '/etc/init.d/pevra restart' and retry the command.";
const std::string kCommunicationFailed = "Communication to Zol failed. If Zol is configured in any of the higher "
                                         "security modes, then use pevra -set zolusername=<username> "
                                         "zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, "
                                         "then use pevra -addcertificate <path_to_certificate_file> to set the "
                                         "certificate details";
const std::string kHigherSecurity = "Zol is in a higher security mode. PEVRA needs credentials to communicate with "
                                    "Zol. Use pevra -set zolusername=<username> zolpassword=<password> to set the "
                                    "Zol credentials. If Zol is in CAC mode, then use pevra -addcertificate "
                                    "<path_to_certificate_file> to set the certificate details";
const std::string kAppAccountExpired =
    "App account is expired in Zol due to inactivity. PEVRA application requires app account or Zol credentials to "
    "communicate to Zol via virtual NIC (VNIC). Use pevra appaccount create -u <username> -p <password> to "
    "reactivate app account or use pevra -set zolusername=<username> zolpassword=<password> to set the Zol "
    "credentials. If Zol is in CAC mode, then use pevra -addcertificate <path_to_certificate_file> to set the "
    "certificate details";
const std::string kVirtualNic =
    "Zol has been configured in one of the high security modes. PEVRA application uses virtual NIC (VNIC) to "
    "communicate with Zol. Virtual NIC requires app account or Zol credentials to communicate to Zol. Use pevra "
    "appaccount create -u <username> -p <password> to create app account. Use pevra -set zolusername=<username> "
    "zolpassword=<password> to set the Zol credentials. If Zol is in CAC mode, then use pevra -addcertificate "
    "<path_to_certificate_file> to set the certificate details";

const int kStalePidFile = 2;

struct PrecheckCase
{
    const char *name;
    int type;
    const char *versionText;
    bool driverInstalled;
    bool isRedfish;
    // 0: no pid file; 1 (true): a live service, holding the root's lock and
    // named by the pid file; kStalePidFile: a pid file naming a live process
    // that holds no lock of the root.
    int servicePidFile;
    const char *channelState;
    bool expiryMarker;
    std::string message;
    bool logged;  // also at INFO on the service channel
};

void PrintTo(const PrecheckCase &c, std::ostream *os) { *os << c.name; }

class Prechecks : public AdapterTest, public ::testing::WithParamInterface<PrecheckCase>
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        standIns.reset(new hosttools::StandInsOnPath());
    }
    void TearDown() override
    {
        standIns.reset();
        AdapterTest::TearDown();
    }
    void place(const QString &systemPath, const QByteArray &content = "1\n") const
    {
        QDir().mkpath(QFileInfo(real(systemPath)).path());
        QFile file(real(systemPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    std::unique_ptr<hosttools::StandInsOnPath> standIns;
};

TEST_P(Prechecks, PrintTheLikelyCauseOnce)
{
    const PrecheckCase &c = GetParam();
    controller.type = c.type;
    controller.versionText = c.versionText;
    controller.channelSecurityState = c.channelState;
    const QString root = QString::fromStdString(sim.Root());
    ASSERT_TRUE(hosttools::writeToolState(root, "esxcli", "state.json",
                                          c.driverInstalled ? R"({"vibs":[{"Name":"zol"}]})" : "{}"));
    std::unique_ptr<testsupport::OtherService> service;
    if (c.servicePidFile == 1) {
        QDir().mkpath(real(QStringLiteral("/var/run/vmware")));
        service.reset(new testsupport::OtherService());
        ASSERT_TRUE(service->holding());
    }
    if (c.servicePidFile)
        place(QStringLiteral("/var/run/vmware/daemon-pevra-pevra.pid"),
              QByteArray::number(static_cast<qlonglong>(service ? service->pid() : ::getppid())));
    if (c.expiryMarker)
        place("/opt/pevra/tmp/appAccExpiryStatus.log");
    testsupport::RecordingAuditLogFactory audit;
    zolsimclient::Adapter adapter(controller, c.isRedfish);

    ConsoleCapture console;
    adapter.runStartupPrechecks();
    adapter.runStartupPrechecks();
    EXPECT_EQ(console.take(), c.message + "\n");

    const Entries entries = log.takeEntries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), infoEntry(QString::fromStdString(c.message))),
              c.logged ? 1 : 0);
    CLogger::flushAuditLog(CGlobal::globalLogger());
    bool audited = false;
    for (const testsupport::ShippedBuffer &buffer : audit.recording.shipped)
        audited = audited || (buffer.code == CLogger::RunAudit &&
                              buffer.text.contains(QByteArray::fromStdString(c.message).left(60)));
    EXPECT_EQ(audited, c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, Prechecks,
    ::testing::Values(
        PrecheckCase{"Type4BelowTheMinimumFirmware", 4, "Zol 4 version 2.10", true, true, true, "Production", false,
                     kFirmwareTooOld, false},
        PrecheckCase{"Type4AtTheMinimumGoesOn", 4, "Zol 4 version 2.30", false, true, true, "Production", false,
                     kDriverMissing, false},
        PrecheckCase{"Type5WithoutTheDriver", 5, "Zol 5 version 1.10", false, true, true, "Production", false,
                     kDriverMissing, false},
        PrecheckCase{"Type5LegacyAddressSet", 5, "Zol 5 version 1.10", true, false, true, "Production", false, kLegacy,
                     false},
        PrecheckCase{"Type5WithoutTheService", 5, "Zol 5 version 1.10", true, true, false, "Production", false,
                     kServiceNotRunning, false},
        PrecheckCase{"Type5WithAStalePidFile", 5, "Zol 5 version 1.10", true, true, kStalePidFile, "Production", false,
                     kServiceNotRunning, false},
        PrecheckCase{"Type5HighSecurity", 5, "Zol 5 version 1.10", true, true, true, "High Security", false,
                     kHigherSecurity, true},
        PrecheckCase{"Type5Production", 5, "Zol 5 version 1.10", true, true, true, "PRODUCTION", false,
                     kCommunicationFailed, false},
        PrecheckCase{"Type5StateUnreadable", 6, "Zol 6 version 1.10", true, true, true, "", false,
                     kCommunicationFailed, false},
        PrecheckCase{"Type7WithTheExpiryMarker", 7, "", true, true, true, "", true, kAppAccountExpired, false},
        PrecheckCase{"Type7WithoutTheMarker", 7, "", true, true, true, "", false, kVirtualNic, false}),
    [](const ::testing::TestParamInfo<PrecheckCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, AControllerNoLongerDetectedIsACommunicationFailure)
{
    hosttools::StandInsOnPath standIns;
    controller.type = 5;
    zolsimclient::Adapter adapter(controller);
    ASSERT_TRUE(adapter.isZolTypeDetected());
    controller.detected = false;
    ConsoleCapture console;
    adapter.runStartupPrechecks();
    EXPECT_EQ(console.take(), kCommunicationFailed + "\n");
    EXPECT_TRUE(hosttools::toolCalls(QString::fromStdString(sim.Root())).empty()) << "no host check ran";
}

} // namespace
