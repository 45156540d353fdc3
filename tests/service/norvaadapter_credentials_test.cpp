// The stored controller credentials and certificate: the key file and the
// record a store leaves, keys reused within a process and across runs, the
// reload that brings the held pair in line with the stored one, and the
// removals. The controller client is a stand-in that records what it is
// given; nothing reaches a controller.
#include "logentries.h"

#include "hintent/hintent.h"
#include "otherrunupdates.h"
#include "platform/global.h"
#include "zol/norvaadapter.h"
#include "zol/redfishlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::errorEntry;
using testsupport::infoEntry;

const QString kKeyFile = QStringLiteral("/opt/pevra/vital/pevra_aes");
const QString kRecordFile = QStringLiteral("/opt/pevra/vital/CPEVRAZolDetails.json");

// What the adapters' controller clients were given, across every client made.
struct Clients
{
    int made = 0;
    int alive = 0;
    std::vector<std::pair<QString, QString>> credentials;  // at construction and by setZolCredentials
    std::vector<QString> keyPasswords;                      // at construction and by setZolCertificate
};

class RecordingClient : public CRedfishLib
{
public:
    RecordingClient(Clients &clients, const QString &userName, const QString &password,
                    const QString &privateKeyPassword)
        : CRedfishLib(userName, password, true, QString(), QString(), privateKeyPassword, Start::MaterialOnly),
          m_clients(clients)
    {
        ++clients.made;
        ++clients.alive;
        clients.credentials.emplace_back(userName, password);
        clients.keyPasswords.push_back(privateKeyPassword);
    }
    ~RecordingClient() override { --m_clients.alive; }
    void setZolCredentials(const QString &userName, const QString &password) override
    {
        m_clients.credentials.emplace_back(userName, password);
    }
    void setZolCertificate(const QString &, const QString &, const QString &privateKeyPassword) override
    {
        m_clients.keyPasswords.push_back(privateKeyPassword);
    }

private:
    Clients &m_clients;
};

class Adapter : public CNORVAAdapter
{
public:
    explicit Adapter(Clients &clients) : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true), m_clients(clients) {}

protected:
    std::unique_ptr<CRedfishLib> newRedfishLib(const QString &userName, const QString &password, bool,
                                               const QString &, const QString &,
                                               const QString &privateKeyPassword) override
    {
        return std::unique_ptr<CRedfishLib>(new RecordingClient(m_clients, userName, password, privateKeyPassword));
    }

private:
    Clients &m_clients;
};

class CredentialsTest : public testsupport::MainLogTest
{
protected:
    void SetUp() override
    {
        MainLogTest::SetUp();
        root.makeDirectory(QStringLiteral("/opt/pevra/vital"));
        // The keys come from the root's random source: the host's own.
        root.makeDirectory(QStringLiteral("/dev"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), root.real(QStringLiteral("/dev/urandom"))));
    }

    QByteArray fileBytes(const QString &systemPath) const { return testsupport::readAll(root.real(systemPath)); }
    bool exists(const QString &systemPath) const { return QFileInfo::exists(root.real(systemPath)); }
    mode_t modeOf(const QString &systemPath) const
    {
        struct stat info {};
        return ::stat(QFile::encodeName(root.real(systemPath)).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
    }
    QString stored(const QString &member) const
    {
        const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(fileBytes(kRecordFile)));
        return record ? record->getStringValue(member) : QString();
    }
    bool storedFlag(const QString &member, bool *found) const
    {
        const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(fileBytes(kRecordFile)));
        return record ? record->getBool(member, found) : (*found = false);
    }
    // Whether any file below the root (logs included) holds the text.
    // What a new process would load: a fresh adapter's reload.
    struct Loaded
    {
        QString userName, password, keyPassword;
    };
    Loaded loadedByANewProcess()
    {
        Clients others;
        Adapter fresh(others);
        Loaded loaded;
        EXPECT_EQ(fresh.reloadZolCredentials(), 0);
        fresh.getZolCredentials(loaded.userName, loaded.password);
        if (!others.keyPasswords.empty())
            loaded.keyPassword = others.keyPasswords.back();
        return loaded;
    }
    std::pair<QString, QString> reloadedPair()
    {
        const Loaded loaded = loadedByANewProcess();
        return {loaded.userName, loaded.password};
    }

    Clients clients;
};

TEST_F(CredentialsTest, AStoreOnAnEmptyVitalDirectoryMakesTheKeysAndTheRecord)
{
    Adapter adapter(clients);
    ASSERT_EQ(adapter.storeZolCredentials("admin", "s3cret"), 0);

    ASSERT_TRUE(exists(kKeyFile));
    ASSERT_TRUE(exists(kRecordFile));
    EXPECT_EQ(modeOf(kKeyFile), 0600u);
    EXPECT_EQ(modeOf(kRecordFile), 0600u);
    EXPECT_EQ(stored("username"), "admin");
    bool found = false;
    EXPECT_FALSE(storedFlag("isread", &found));
    EXPECT_TRUE(found);
    const QString passphrase = stored("passphrase");
    const QString password = stored("password");
    EXPECT_FALSE(passphrase.isEmpty());
    EXPECT_FALSE(password.isEmpty());
    EXPECT_NE(password, "s3cret");

    // Neither the secret nor the key material sits in a file or the log in
    // the clear.
    EXPECT_EQ(root.filesHolding("s3cret"), QStringList());
    EXPECT_FALSE(wholeLog().contains(passphrase.toUtf8()));
    EXPECT_FALSE(wholeLog().contains(fileBytes(kKeyFile).trimmed()));
    for (const testsupport::SyslogRecord &record : syslog.take())
        EXPECT_FALSE(record.text.contains("s3cret"));

    QString userName, held;
    adapter.getZolCredentials(userName, held);
    EXPECT_EQ(userName, "admin");
    EXPECT_EQ(held, "s3cret");
    EXPECT_EQ(reloadedPair(), std::make_pair(QString("admin"), QString("s3cret")));
}

TEST_F(CredentialsTest, AKeyFileThatCannotBeWrittenStoresNothing)
{
    // A directory in the key file's place: the write fails.
    root.makeDirectory(kKeyFile);
    Adapter adapter(clients);
    EXPECT_NE(adapter.storeZolCredentials("admin", "s3cret"), 0);
    EXPECT_FALSE(exists(kRecordFile)) << "nothing encrypted under keys that were not kept";
    const std::vector<std::string> entries = takeEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), errorEntry("Failed to write AES key to file")), entries.end());
    QString userName, password;
    adapter.getZolCredentials(userName, password);
    EXPECT_TRUE(userName.isEmpty() && password.isEmpty());
}

TEST_F(CredentialsTest, AStoreInALaterRunKeepsTheStoredKeys)
{
    {
        Adapter first(clients);
        ASSERT_EQ(first.storeZolCredentials("admin", "first"), 0);
    }
    const QByteArray keyFile = fileBytes(kKeyFile);
    const QString passphrase = stored("passphrase");
    Adapter later(clients);
    ASSERT_EQ(later.storeZolCredentials("operator", "second"), 0);
    EXPECT_EQ(fileBytes(kKeyFile), keyFile);
    EXPECT_EQ(stored("passphrase"), passphrase);
    EXPECT_EQ(reloadedPair(), std::make_pair(QString("operator"), QString("second")));
}

// Stores beside another run that updates the record (its version stamp,
// its isread flag): each store loads and writes the record as one update,
// so neither side takes the other's change back.
TEST_F(CredentialsTest, StoresBesideAnotherRunsUpdatesKeepBoth)
{
    Adapter adapter(clients);
    ASSERT_EQ(adapter.storeZolCredentials("admin", "s3cret"), 0);
    const QString details = QStringLiteral("CPEVRAZolDetails");
    const QString counter = QStringLiteral("updatesOfTheOtherRun");
    {
        const HSharedPtr record = CHIntent::loadFromJsonFile(details);
        ASSERT_TRUE(record && record->setInt(counter, 0));
        bool written = false;
        CHIntent::writeToJsonFile(record, details, &written);
        ASSERT_TRUE(written);
    }
    const int updates = 100;
    testsupport::OtherRunUpdates other(details, counter, updates);
    ASSERT_TRUE(other.start());
    int stores = 0;
    while (other.running() || stores < 10) {
        ++stores;
        ASSERT_EQ(adapter.storeZolCredentials("admin", QStringLiteral("s3cret-%1").arg(stores)), 0);
        if (other.paused())
            ASSERT_TRUE(other.resume());
    }
    ASSERT_TRUE(other.finished());
    EXPECT_EQ(other.turns(), updates / testsupport::OtherRunUpdates::kUpdatesPerTurn - 1)
        << "stores between its updates";
    const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(fileBytes(kRecordFile)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getInt(counter), updates) << "after " << stores << " stores";
    EXPECT_EQ(reloadedPair(), std::make_pair(QString("admin"), QStringLiteral("s3cret-%1").arg(stores)));
}

// Two runs storing at once on a host without keys yet (the credentials in
// one, the certificate's key password in the other): each makes keys, and
// whichever keys stay, both secrets read back under them.
TEST_F(CredentialsTest, TwoRunsStoringAtOnceWithoutKeysLeaveBothReadable)
{
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(root.real(kKeyFile));
        QFile::remove(root.real(kRecordFile));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            Clients mine;
            Adapter other(mine);
            ::_exit(other.storeZolCertificate("/etc/cert.pem", "/etc/key.pem", "keypass") == 0 ? 0 : 1);
        }
        ::close(go[0]);
        Adapter adapter(clients);
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
        EXPECT_EQ(adapter.storeZolCredentials("admin", "s3cret"), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Loaded loaded = loadedByANewProcess();
        EXPECT_EQ(loaded.userName.toStdString(), "admin");
        EXPECT_EQ(loaded.password.toStdString(), "s3cret");
        EXPECT_EQ(loaded.keyPassword.toStdString(), "keypass");
    }
}

TEST_F(CredentialsTest, BothSecretsStayReadableWhenOneProcessStoresBoth)
{
    Adapter adapter(clients);
    ASSERT_EQ(adapter.storeZolCertificate("/etc/cert.pem", "/etc/key.pem", "keypass"), 0);
    const QByteArray keyFile = fileBytes(kKeyFile);
    ASSERT_EQ(adapter.storeZolCredentials("admin", "s3cret"), 0);
    EXPECT_EQ(fileBytes(kKeyFile), keyFile) << "the held keys are reused";

    const Loaded loaded = loadedByANewProcess();
    EXPECT_EQ(loaded.keyPassword, "keypass");
    EXPECT_EQ(loaded.userName, "admin");
    EXPECT_EQ(loaded.password, "s3cret");
}

TEST_F(CredentialsTest, HeldKeysThatAnotherProcessReplacedAreNotReused)
{
    Adapter command(clients);
    ASSERT_EQ(command.storeZolCredentials("admin", "old"), 0);
    {
        // Another run clears the credentials (the key file goes with them)
        // and stores new ones under new keys.
        Clients others;
        Adapter other(others);
        ASSERT_EQ(other.removeZolCredentials(), 0);
        ASSERT_FALSE(exists(kKeyFile));
        ASSERT_EQ(other.storeZolCredentials("operator", "new"), 0);
    }
    ASSERT_EQ(command.storeZolCertificate("/etc/cert.pem", "/etc/key.pem", "keypass"), 0);

    const Loaded loaded = loadedByANewProcess();
    EXPECT_EQ(loaded.keyPassword, "keypass");
    EXPECT_EQ(loaded.userName, "operator");
    EXPECT_EQ(loaded.password, "new");
}

// ---- reload ---------------------------------------------------------------------------------

struct ReloadCase
{
    const char *name;
    // What happens between the service's own load and its reload, done by
    // another process: store a new pair, remove the credentials, remove the
    // key file, or nothing.
    enum Change { Nothing, StoreOther, RemoveCredentials, RemoveKeyFile } change;
    bool certificateStored;
    int result;
    const char *heldUser, *heldPassword;  // afterwards
    bool clientReplaced;
    int clientsAlive;
};

void PrintTo(const ReloadCase &c, std::ostream *os) { *os << c.name; }

class Reload : public CredentialsTest, public ::testing::WithParamInterface<ReloadCase>
{
};

TEST_P(Reload, BringsTheHeldPairInLineWithTheStoredOne)
{
    const ReloadCase &c = GetParam();
    {
        Clients setUp;
        Adapter command(setUp);
        ASSERT_EQ(command.storeZolCredentials("admin", "s3cret"), 0);
        if (c.certificateStored) {
            ASSERT_EQ(command.storeZolCertificate("/etc/cert.pem", "/etc/key.pem", "keypass"), 0);
        }
    }
    Adapter service(clients);
    ASSERT_EQ(service.reloadZolCredentials(), 0);
    QString userName, password;
    service.getZolCredentials(userName, password);
    ASSERT_EQ(userName, "admin");
    const int madeBefore = clients.made;
    {
        Clients others;
        Adapter command(others);
        switch (c.change) {
        case ReloadCase::Nothing:
            break;
        case ReloadCase::StoreOther:
            ASSERT_EQ(command.storeZolCredentials("operator", "n3w"), 0);
            break;
        case ReloadCase::RemoveCredentials:
            ASSERT_EQ(command.removeZolCredentials(), 0);
            break;
        case ReloadCase::RemoveKeyFile:
            ASSERT_TRUE(QFile::remove(root.real(kKeyFile)));
            break;
        }
    }
    EXPECT_EQ(service.reloadZolCredentials(), c.result);
    service.getZolCredentials(userName, password);
    EXPECT_EQ(userName, c.heldUser);
    EXPECT_EQ(password, c.heldPassword);
    EXPECT_EQ(clients.made > madeBefore, c.clientReplaced);
    EXPECT_EQ(clients.alive, c.clientsAlive) << "a dropped pair ends its client's session";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reload,
    ::testing::Values(
        ReloadCase{"TheSamePairIsKept", ReloadCase::Nothing, false, 1, "admin", "s3cret", false, 1},
        ReloadCase{"ANewPairIsTakenUp", ReloadCase::StoreOther, false, 0, "operator", "n3w", true, 1},
        ReloadCase{"AGoneKeyFileDropsThePair", ReloadCase::RemoveKeyFile, false, 0, "", "", false, 0},
        ReloadCase{"RemovedCredentialsWithoutCertificateDropThePair", ReloadCase::RemoveCredentials, false, 0, "", "",
                   false, 0},
        ReloadCase{"RemovedCredentialsBesideACertificateDropThePair", ReloadCase::RemoveCredentials, true, 0, "", "",
                   true, 1}),
    [](const ::testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

TEST_F(CredentialsTest, AReloadWithNothingStoredKeepsWhatIsHeld)
{
    Adapter adapter(clients);
    EXPECT_EQ(adapter.reloadZolCredentials(), 0) << "no key file: nothing held, nothing to drop";
    adapter.setZolCredentials("typed", "in");
    ASSERT_TRUE(CGlobal::writeStringToFile("00", kKeyFile, 0600));
    EXPECT_EQ(adapter.reloadZolCredentials(), 1) << "no record";
    QString userName, password;
    adapter.getZolCredentials(userName, password);
    EXPECT_EQ(userName, "typed");
}

// ---- removals ---------------------------------------------------------------------------------

TEST_F(CredentialsTest, TheKeyFileGoesWithTheLastStoredSecret)
{
    Adapter adapter(clients);
    EXPECT_EQ(adapter.removeZolCredentials(), 1);
    EXPECT_EQ(adapter.removeZolCertificate(), 1);
    const std::vector<std::string> nothing = takeEntries();
    EXPECT_NE(std::find(nothing.begin(), nothing.end(), infoEntry("DB does not contain Zol credentials, doing nothing")),
              nothing.end());

    ASSERT_EQ(adapter.storeZolCredentials("admin", "s3cret"), 0);
    ASSERT_EQ(adapter.storeZolCertificate("/etc/cert.pem", "/etc/key.pem", "keypass"), 0);
    EXPECT_EQ(adapter.removeZolCredentials(), 0);
    EXPECT_TRUE(exists(kKeyFile)) << "the certificate's password still needs it";
    EXPECT_EQ(stored("username"), "");
    EXPECT_EQ(stored("password"), "");
    EXPECT_EQ(stored("certificatepath"), "/etc/cert.pem");
    bool found = false;
    EXPECT_FALSE(storedFlag("isread", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(adapter.removeZolCertificate(), 0);
    EXPECT_FALSE(exists(kKeyFile));
    EXPECT_EQ(stored("privatekeypassword"), "");
}

} // namespace
