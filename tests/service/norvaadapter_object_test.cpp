// The adapter object: its two address sets, construction that reaches no
// controller, the REST-tool lock between processes and without a lock file,
// the member copy and file reader of the PATCH and provider operations, the
// held credentials, and the firmware checks.
#include "norvaadapter_fixture.h"

#include "hintent/hintent.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"
#include "zol/norvaaddressset.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace adaptertest;

// ---- the address set ----------------------------------------------------------

struct AddressCase
{
    const char *name;
    // A pointer to member lets one loop read the same field from both adapters' sets.
    QString CNORVAAddressSet::*entry;
    const char *redfish;
    const char *legacy;
};

// The texts are compared as they stand, so the differences between rows count: "json_gz" in one
// column against "json.gz" in the other, version "v6_9_0" against "6.9.0", and the two task
// settings schema rows, which start with /redfish/v1 in both columns.
const AddressCase kAddresses[] = {
    {"Sessions", &CNORVAAddressSet::sessions, "/redfish/v1/Sessions/", "/rest/v1/Sessions"},
    {"Providers", &CNORVAAddressSet::providers, "/redfish/v1/Providers/", "/rest/v1/Providers"},
    {"Managers", &CNORVAAddressSet::managers, "/redfish/v1/Managers/", "/rest/v1/Managers"},
    {"Manager1", &CNORVAAddressSet::manager1, "/redfish/v1/Managers/1/", "/rest/v1/Managers/1"},
    {"System1", &CNORVAAddressSet::system1, "/redfish/v1/Systems/1/", "/rest/v1/Systems/1"},
    {"RegistryEn", &CNORVAAddressSet::registryEn, "/redfish/v1/registrystore/registries/en/pevrareg.v6_9_0.pevrareg/",
     "/rest/v1/registrystore/registries/en/pevrareg.6.9.0"},
    {"RegistryJp", &CNORVAAddressSet::registryJp, "/redfish/v1/registrystore/registries/jp/pevrareg.v6_9_0.pevrareg/",
     "/rest/v1/registrystore/registries/jp/pevrareg.6.9.0"},
    {"SchemaPevraEn", &CNORVAAddressSet::schemaPevraEn, "/redfish/v1/schemastore/en/PEVRA.v6_9_0.json/",
     "/rest/v1/schemastore/en/pevra.6.9.0"},
    {"SchemaSettingsEn", &CNORVAAddressSet::schemaSettingsEn, "/redfish/v1/schemastore/en/PEVRASettings.v6_9_0.json/",
     "/rest/v1/schemastore/en/pevrasettings.6.9.0"},
    {"SchemaTaskSettingsEn", &CNORVAAddressSet::schemaTaskSettingsEn,
     "/redfish/v1/schemastore/en/PEVRATaskSettings.v6_9_0.json/", "/redfish/v1/schemastore/en/PEVRATaskSettings.6.9.0"},
    {"SchemaSystemInventoryEn", &CNORVAAddressSet::schemaSystemInventoryEn,
     "/redfish/v1/schemastore/en/PEVRASystemInventory.v6_9_0.json/", "/rest/v1/schemastore/en/pevrasysteminventory.6.9.0"},
    {"SchemaPevraJp", &CNORVAAddressSet::schemaPevraJp, "/redfish/v1/schemastore/jp/PEVRA.v6_9_0.json/",
     "/rest/v1/schemastore/jp/pevra.6.9.0"},
    {"SchemaSettingsJp", &CNORVAAddressSet::schemaSettingsJp, "/redfish/v1/schemastore/jp/PEVRASettings.v6_9_0.json/",
     "/rest/v1/schemastore/jp/pevrasettings.6.9.0"},
    {"SchemaTaskSettingsJp", &CNORVAAddressSet::schemaTaskSettingsJp,
     "/redfish/v1/schemastore/jp/PEVRATaskSettings.v6_9_0.json/", "/redfish/v1/schemastore/jp/PEVRATaskSettings.6.9.0"},
    {"SchemaSystemInventoryJp", &CNORVAAddressSet::schemaSystemInventoryJp,
     "/redfish/v1/schemastore/jp/PEVRASystemInventory.v6_9_0.json/", "/rest/v1/schemastore/jp/pevrasysteminventory.6.9.0"},
    {"VirtualMedia2", &CNORVAAddressSet::virtualMedia2, "/redfish/v1/Managers/1/VirtualMedia/2/",
     "/rest/v1/Managers/1/VirtualMedia/2"},
    {"VirtualMedia1", &CNORVAAddressSet::virtualMedia1, "/redfish/v1/Managers/1/VirtualMedia/1/",
     "/rest/v1/Managers/1/VirtualMedia/1"},
    {"DateTime", &CNORVAAddressSet::dateTime, "/redfish/v1/Managers/1/DateTime/", "/rest/v1/Managers/1/DateTime"},
    {"ProviderPageFile", &CNORVAAddressSet::providerPageFile, "../data/PEVRAProvider_Vyr10.json",
     "../data/PEVRAProvider.json"},
    {"RegistryEnFile", &CNORVAAddressSet::registryEnFile, "../data/PEVRARegistryEN_Redfish_zipped.json_gz",
     "../data/PEVRARegistryEN_Legacy_zipped.json.gz"},
    {"RegistryJpFile", &CNORVAAddressSet::registryJpFile, "../data/PEVRARegistryJP_Redfish_zipped.json_gz",
     "../data/PEVRARegistryJP_Legacy_zipped.json.gz"},
    {"PevraSchemaFile", &CNORVAAddressSet::pevraSchemaFile, "../data/PEVRASchema_Redfish_zipped.json_gz",
     "../data/PEVRASchema_Legacy_zipped.json.gz"},
    {"SettingsSchemaFile", &CNORVAAddressSet::settingsSchemaFile, "../data/PEVRASettingsSchema_Redfish_zipped.json_gz",
     "../data/PEVRASettingsSchema_Legacy_zipped.json.gz"},
    {"TaskSettingsSchemaFile", &CNORVAAddressSet::taskSettingsSchemaFile,
     "../data/PEVRATasksettings_Redfish_zipped.json_gz", "../data/PEVRATasksettings_Legacy_zipped.json.gz"},
    {"SystemInventorySchemaFile", &CNORVAAddressSet::systemInventorySchemaFile,
     "../data/PEVRASystemInventorySchema_Redfish_zipped.json_gz",
     "../data/PEVRASystemInventorySchema_Legacy_zipped.json.gz"},
    {"SettingsFile", &CNORVAAddressSet::settingsFile, "../data/PEVRASettings_Vyr10.json", "../data/PEVRASettings.json"},
    {"OemKey", &CNORVAAddressSet::oemKey, "Zrv", "Zr"},
    {"ServerSettingsNamespace", &CNORVAAddressSet::serverSettingsNamespaceUri,
     "/redfish/v1/systems/1/zrserversettings/", "/rest/v1/systems/1/zrserversettings"},
    {"ProgramNamespace", &CNORVAAddressSet::programNamespaceUri, "/redfish/v1/systems/1/zrpevra/",
     "/rest/v1/systems/1/zrpevra"},
};

// For tests that need the main log and a temporary root but no simulated controller. They make
// their own Controller and judge the adapter by what that records.
class AdapterObject : public testsupport::MainLogTest
{
};

TEST_F(AdapterObject, BothAddressSetsHoldTheControllersTextsByteForByte)
{
    zolsimclient::Controller controller;
    zolsimclient::Adapter redfish(controller, true);
    zolsimclient::Adapter legacy(controller, false);
    // Works because the set consists of QString fields only: 29 rows must account for its whole
    // size, so a field added without a row fails here. Since only the count is compared, each row
    // has to name a different field.
    EXPECT_EQ(sizeof(CNORVAAddressSet), sizeof(kAddresses) / sizeof(kAddresses[0]) * sizeof(QString))
        << "every entry of the set is in the table";
    for (const AddressCase &c : kAddresses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((redfish.addresses().*c.entry).toStdString(), c.redfish);
        EXPECT_EQ((legacy.addresses().*c.entry).toStdString(), c.legacy);
    }
    EXPECT_TRUE(redfish.isRedfish());
    EXPECT_FALSE(legacy.isRedfish());
    // The casts give both list elements the same base pointer type, which the loop's initializer
    // list needs. The two paths do not depend on the address set.
    for (const CNORVAAdapter *adapter : {static_cast<CNORVAAdapter *>(&redfish), static_cast<CNORVAAdapter *>(&legacy)}) {
        EXPECT_EQ(adapter->applicationDirectory().toStdString(), "/opt/pevra/bin");
        EXPECT_EQ(adapter->keyFilePath().toStdString(), "/opt/pevra/vital/pevra_aes");
    }
    // Reading addresses and paths must not create the client.
    EXPECT_EQ(controller.made, 0);
}

TEST_F(AdapterObject, TheApplicationDirectoryIsFixedWhateverIsPassed)
{
    // Built directly, without the test client, because the directory can be read without one.
    CNORVAAdapter adapter(QStringLiteral("/somewhere/else"), true, true);
    EXPECT_EQ(adapter.applicationDirectory().toStdString(), "/opt/pevra/bin");
}

// ---- construction and the lazy client ---------------------------------------

TEST_F(AdapterTest, ConstructionSendsNothingAndTheFirstForwarderMakesTheClientOnce)
{
    zolsimclient::Adapter adapter(controller);
    // The counter of clients made is the measure throughout: 0 after construction, 1 after the
    // first forwarded call, and still 1 after all the others.
    EXPECT_EQ(controller.made, 0);
    EXPECT_TRUE(adapter.isZolTypeDetected());
    EXPECT_EQ(controller.made, 1);
    EXPECT_TRUE(adapter.isZolSevenOrLater());
    EXPECT_TRUE(adapter.appIdInStore(true));
    adapter.setQuilletAuthToken();
    adapter.setAppAccountRemoved(true);
    EXPECT_FALSE(adapter.appIdInStore(false)) << "the removal reached the client";
    EXPECT_EQ(controller.made, 1);
    EXPECT_EQ(controller.tokenHandOvers, 1);
    // The forwarders are answered by the client object itself. The empty connection list says more
    // than the empty request list: no connection was opened either.
    EXPECT_TRUE(sim.HttpsRequests().empty());
    EXPECT_TRUE(sim.HttpsConnections().empty());
}

// ---- the REST-tool lock ---------------------------------------------------------

// Holds the lock from another process until released, then reports when it
// let go (CLOCK_MONOTONIC, shared by both processes).
class LockHolder
{
public:
    // The constructor returns without waiting for the child to get the lock, so a test must call
    // waitLocked before it relies on the lock being held.
    explicit LockHolder(const QString &lockPath, int holdMs)
    {
        // Converted before the fork, because the conversion allocates memory and the child may not
        // do that.
        const QByteArray path = lockPath.toLocal8Bit();
        // On failure m_pid stays -1, so waitLocked answers false and the test stops there.
        if (pipe(m_locked) != 0 || pipe(m_released) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls in the child.
            const int fd = open(path.constData(), O_RDWR | O_CREAT, 0600);
            // The child opens the file after the fork, so the lock belongs to its own open file
            // and is not shared with the parent.
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            const char ready = 'L';
            // Sent only once the lock is held, so the parent can take this byte as proof of it.
            if (write(m_locked[1], &ready, 1) != 1)
                _exit(1);
            // Split so that the nanosecond part stays below one second, as nanosleep requires. 300
            // ms gives 0 s and 300000000 ns; 1500 ms would give 1 s and 500000000 ns.
            timespec hold{holdMs / 1000, (holdMs % 1000) * 1000000L};
            nanosleep(&hold, nullptr);
            // The time must be taken before the unlock. Taken afterwards, it could be later than
            // the start of a call that was already waiting for the lock, and a correct adapter
            // would fail the test.
            const long long at = zolsimclient::MonotonicNs();
            if (write(m_released[1], &at, sizeof at) != sizeof at)
                _exit(1);
            flock(fd, LOCK_UN);
            // _exit skips the exit handlers and the stream buffers the child inherited from the
            // test program, which would otherwise run or be written a second time.
            _exit(0);
        }
        // The parent gives up its write ends so that a child that dies early shows up as end of
        // file. If they stayed open, the reads below would block forever.
        close(m_locked[1]);
        close(m_released[1]);
    }
    ~LockHolder()
    {
        // Collects the child so it doesn't remain as a zombie. This can block for the rest of the
        // hold time.
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        close(m_locked[0]);
        close(m_released[0]);
    }
    bool waitLocked()
    {
        // Blocks until the child has the lock or has ended. In the second case read returns 0 and
        // the answer is false.
        char c = 0;
        return m_pid > 0 && read(m_locked[0], &c, 1) == 1 && c == 'L';
    }
    long long releasedAt()
    {
        // Blocks until the child is about to let go of the lock. An early end of the child gives a
        // short read and therefore -1, which the test's check for a positive time catches.
        long long at = 0;
        return read(m_released[0], &at, sizeof at) == sizeof at ? at : -1;
    }

private:
    pid_t m_pid = -1;
    int m_locked[2] = {-1, -1};
    int m_released[2] = {-1, -1};
};

TEST_F(AdapterTest, AnotherProcessHoldingTheLockMakesTheCallWaitForIt)
{
    // The path is the adapter's lock file inside the simulator's root. Both processes must name
    // the same file for the lock to have any effect.
    LockHolder holder(real("/opt/pevra/tmp/zolrest.lock"), 300);
    // Without this wait the adapter could take the lock first, and the test would prove nothing
    // about waiting.
    ASSERT_TRUE(holder.waitLocked());
    zolsimclient::Adapter adapter(controller);
    QByteArray response;
    QString etag;
    // The settings resource has never been written, so the expected answer is "no content".
    // Reaching that code also shows that the wait ended in a completed call and not in an error.
    EXPECT_EQ(adapter.executeRestCall("rawget", "/redfish/v1/systems/1/zrpevra/Settings/", response, QString(), etag),
              20);
    const long long released = holder.releasedAt();
    ASSERT_GT(released, 0);
    // Exactly one call, so the start time compared below can't belong to a retry.
    ASSERT_EQ(controller.callStarts.size(), 1u);
    EXPECT_GE(controller.callStarts[0], released) << "the call ran while the other process held the lock";
}

TEST_F(AdapterTest, WithoutALockFileEveryLockedOperationLogsOnceAndAnswersOne)
{
    // A directory where the lock file belongs: it cannot be opened.
    ASSERT_TRUE(QDir().mkpath(real("/opt/pevra/tmp/zolrest.lock")));
    // Type 4 with version 2.30 is a combination the minimum firmware check accepts, so the
    // refusals below come from the lock and not from the firmware.
    controller.type = 4;
    controller.version = 2.30f;
    zolsimclient::Adapter adapter(controller);
    // The failure is logged when the adapter is constructed, and the object stays usable: each
    // locked operation then answers 1.
    EXPECT_EQ(log.takeEntries(), Entries{errorEntry("Unable to create /opt/pevra/tmp/zolrest.lock file")});

    // These two calls log nothing themselves, since the next check of the log finds only the two
    // entries of performOperation.
    EXPECT_EQ(adapter.lockToolLock(), 1);
    EXPECT_EQ(adapter.unlockToolLock(), 1);
    QByteArray response;
    QString etag;
    const QString uri = QStringLiteral("/redfish/v1/systems/1/zrpevra/Settings/");
    const HSharedPtr body = recordFromJson(R"({"RequestStatus":"Idle"})");
    ASSERT_TRUE(body);
    EXPECT_EQ(adapter.performOperation("rawput", uri, response, etag, *body), 1);
    // A write that was sent is followed by a GET, which would add a "Performing rawget" line and a
    // second lock error here.
    EXPECT_EQ(log.takeEntries(), (Entries{infoEntry("Performing rawput onto " + uri), errorEntry("Unable to lock zolrest.lock")}))
        << "a write that was never sent is not read back";
    EXPECT_EQ(adapter.isTPMAbsent(), 1);
    int type = 0;
    float version = 0;
    QString text;
    EXPECT_EQ(adapter.getZolFirmwareVersion(type, version, text, false), 1);
    // One entry for each of the two calls above, so neither tries the lock again after failing.
    EXPECT_EQ(log.takeEntries(), (Entries{errorEntry("Unable to lock zolrest.lock"), errorEntry("Unable to lock zolrest.lock")}));
    EXPECT_TRUE(sim.HttpsRequests().empty());
}

// ---- member copy and the JSON file reader -------------------------------------

struct CopyCase
{
    const char *name;
    // A plain int, so that values outside the known range 0 to 6 can be passed.
    int valueType;
    const char *member;
    bool found;
    // A null pointer means the destination is not examined, as in the row for a missing member.
    const char *destination; // the destination's JSON afterwards
};

// "Big" is far above 2147483647, so a copy that went through a 32-bit integer would change its
// value and fail the row.
const char kCopySource[] = R"({"Flag":true,"Count":5,"Ratio":1.5,"Text":"x","Big":1234567890123,)"
                           R"("Nested":{"a":1},"List":[{"b":2}]})";

// Codes 0 to 6 each select one accessor pair. With 7 and -1 the member exists but the type is
// unknown, so the copy must report false and leave the destination empty.
const CopyCase kCopies[] = {
    {"Bool", 0, "Flag", true, R"({"Flag":true})"},
    {"Int", 1, "Count", true, R"({"Count":5})"},
    {"Double", 2, "Ratio", true, R"({"Ratio":1.5})"},
    {"Text", 3, "Text", true, R"({"Text":"x"})"},
    {"LongLong", 4, "Big", true, R"({"Big":1234567890123})"},
    {"Record", 5, "Nested", true, R"({"Nested":{"a":1}})"},
    {"RecordList", 6, "List", true, R"({"List":[{"b":2}]})"},
    {"MissingMember", 3, "Absent", false, nullptr},
    {"ValueTypeSeven", 7, "Text", false, "{}"},
    {"NegativeValueType", -1, "Text", false, "{}"},
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

// The copy is a static method working on two records, so no log, root or simulator is set up.
class CopyMember : public ::testing::TestWithParam<CopyCase>
{
};

TEST_P(CopyMember, CopiesOneMemberWithTheAccessorsOfItsType)
{
    const CopyCase &c = GetParam();
    const HSharedPtr source = recordFromJson(kCopySource);
    ASSERT_TRUE(source);
    CHIntent destination;
    EXPECT_EQ(CNORVAAdapter::copyMember(*source, destination, c.member, c.valueType), c.found);
    if (c.destination) {
        EXPECT_EQ(CHIntent::toJson(destination).toStdString(), c.destination);
    }
}

INSTANTIATE_TEST_SUITE_P(Adapter, CopyMember, ::testing::ValuesIn(kCopies),
                         [](const ::testing::TestParamInfo<CopyCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterObject, JsonFileReaderAssignsOnlyAParsedDocument)
{
    root.makeDirectory(QStringLiteral("/opt/pevra/data"));
    // An ASSERT inside the lambda returns from the lambda only, not from the test. The local QFile
    // is closed on return, so each file is complete before it is read.
    const auto write = [this](const char *name, const char *text) {
        QFile file(root.real(QStringLiteral("/opt/pevra/data/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("good.json", R"({"Name":"page","Count":2})");
    // Cut off after the colon, so the file opens but does not parse. That is a different failure
    // from the missing file, with the same result of 1.
    write("broken.json", "{\"Name\":");
    CHIntent record;
    // Has to survive both failing reads and be gone after the successful one, which replaces the
    // record instead of adding to it.
    record.setString("Kept", "yes");
    // The path is given without the temporary root; the reader finds the file under the root by
    // itself.
    EXPECT_EQ(CNORVAAdapter::getHIntentFromJSONFile("/opt/pevra/data/missing.json", record), 1);
    EXPECT_EQ(CNORVAAdapter::getHIntentFromJSONFile("/opt/pevra/data/broken.json", record), 1);
    EXPECT_EQ(CHIntent::toJson(record).toStdString(), R"({"Kept":"yes"})");
    EXPECT_EQ(CNORVAAdapter::getHIntentFromJSONFile("/opt/pevra/data/good.json", record), 0);
    EXPECT_FALSE(record.hasMember("Kept"));
    EXPECT_EQ(record.getString("Name").toStdString(), "page");
    // One entry for each of the three calls. The two failures add no message of their own, so a
    // caller that wants the reason logged must do it.
    EXPECT_EQ(takeEntries(), Entries(3, infoEntry("inside getHIntentFromJSONFile")));
}

// ---- held credentials ------------------------------------------------------------

TEST_F(AdapterObject, CredentialsAreHeldAndHandedToTheClientThatExistsOrIsMade)
{
    zolsimclient::Controller controller;
    zolsimclient::Adapter adapter(controller);
    // Filled beforehand to show that the getter overwrites both texts even when no credentials are
    // held.
    QString user = "stale", password = "stale";
    adapter.getZolCredentials(user, password);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());

    // Handing over a certificate creates the client at once if there is none. It is made with an
    // empty pair, because no credentials have been set yet.
    adapter.setZolCertificate("/certs/agent.pem", "/certs/agent.key", "keypass");
    ASSERT_EQ(controller.made, 1);
    EXPECT_EQ(controller.madeWith[0], std::make_pair(QString(), QString()));
    EXPECT_EQ(controller.certificates[0], std::make_pair(QString("/certs/agent.pem"), QString("/certs/agent.key")));

    adapter.setZolCredentials("admin", "s3cret:with@signs");
    adapter.getZolCredentials(user, password);
    EXPECT_EQ(user.toStdString(), "admin");
    EXPECT_EQ(password.toStdString(), "s3cret:with@signs");
    EXPECT_EQ(controller.made, 1) << "the client that exists takes the pair";

    // The adapter holds what it is given; the client keeps a complete pair.
    adapter.setZolCredentials("admin", "");
    adapter.getZolCredentials(user, password);
    EXPECT_TRUE(password.isEmpty());
    // Builds a second client with the pair given here and leaves the first one's behind. The
    // certificate is not passed again, so the adapter must have kept it.
    EXPECT_TRUE(adapter.resetSession("admin", "other"));
    ASSERT_EQ(controller.made, 2);
    EXPECT_EQ(controller.madeWith[1], std::make_pair(QString("admin"), QString("other")));
    EXPECT_EQ(controller.certificates[1], std::make_pair(QString("/certs/agent.pem"), QString("/certs/agent.key")))
        << "a rebuilt client keeps the held certificate";
    // Searches for part of the password, so a shortened or cut-up copy containing that part is
    // caught too.
    EXPECT_FALSE(wholeLog().contains("s3cret"));
}

// ---- firmware checks -------------------------------------------------------------------

struct FirmwareCase
{
    const char *name;
    bool detected;
    int type;
    float version;
    // False makes the version read fail although the type was detected.
    bool readable;
    // 0 accepts the firmware, 25 refuses it as too old or of an unsupported type, and 1 means it
    // could not be determined.
    int expected;
    bool notDetectedLine; // "Zol firmware Version not detected ..."
};

// Type 4 needs at least 2.30: 2.29 gives 25, 2.30 gives 0. The boundary row depends on a
// comparison in float, because 2.30f is about 2.29999995 and would fall below the double 2.30.
// Type 3 is refused even at 9.99 and type 5 accepted even at 0.01, so for them the version does
// not decide. Only type 7 and an undetected type log a line.
const FirmwareCase kFirmware[] = {
    {"Type4Below230", true, 4, 2.29f, true, 25, false},
    {"Type4At230", true, 4, 2.30f, true, 0, false},
    {"Type4Above230", true, 4, 3.05f, true, 0, false},
    {"Type3", true, 3, 9.99f, true, 25, false},
    {"Type5AnyVersion", true, 5, 0.01f, true, 0, false},
    {"Type7", true, 7, 1.00f, true, 1, true},
    {"VersionUnreadable", true, 4, 2.30f, false, 1, false},
    {"TypeNotDetected", false, 4, 2.30f, true, 1, true},
};

void PrintTo(const FirmwareCase &c, std::ostream *os) { *os << c.name; }

class MinimumFirmware : public testsupport::MainLogTest, public ::testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(MinimumFirmware, AnswersByTypeAndVersion)
{
    const FirmwareCase &c = GetParam();
    zolsimclient::Controller controller;
    controller.detected = c.detected;
    controller.type = c.type;
    controller.version = c.version;
    controller.versionReadable = c.readable;
    zolsimclient::Adapter adapter(controller);
    // With the client made, an undetected type is refused before the read.
    adapter.isZolTypeDetected();
    // Must stay as it is in every row, including the accepted ones, so callers get their answer
    // from the return code alone.
    QString text = "untouched";
    EXPECT_EQ(adapter.checkMinimumZolFirmware(text), c.expected);
    EXPECT_EQ(text.toStdString(), "untouched");
    const Entries notDetected{infoEntry("Zol firmware Version not detected as zol type is 7 or zol type could not be "
                                        "detected.")};
    // Compares the whole log, so the result 25 and an unreadable version have to pass without any
    // entry.
    EXPECT_EQ(takeEntries(), c.notDetectedLine ? notDetected : Entries());
}

INSTANTIATE_TEST_SUITE_P(Adapter, MinimumFirmware, ::testing::ValuesIn(kFirmware),
                         [](const ::testing::TestParamInfo<FirmwareCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterObject, TheDirectFirmwareReadIsRefusedForTypeSevenToo)
{
    zolsimclient::Controller controller;
    zolsimclient::Adapter adapter(controller);
    // A value no row or real type uses, so a write to the output despite the refusal would be
    // visible.
    int type = -5;
    float version = -5;
    QString text;
    EXPECT_EQ(adapter.getZolFirmwareVersion(type, version, text, true), 1);
    EXPECT_EQ(type, -5);
    // Unlike the minimum firmware test, nothing has created the client beforehand. The refusal
    // comes from asking it for the type, so the call has to make it first.
    EXPECT_EQ(controller.made, 1) << "the check made the client";
}

} // namespace
