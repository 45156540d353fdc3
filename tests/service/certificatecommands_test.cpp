// ADDCERTIFICATE against the simulated controller (its firmware text over
// the host channel, the access test over its HTTPS front end), with the
// three prompts answered through standard input; and the two clear
// commands over the stored controller-details record. The key password
// never reaches the log or the console.
#include "accesscommands_support.h"
#include "norvaadapter_fixture.h"

#include "constants/dataservice.h"
#include "taskqueue/addcertificatecommandexecutor.h"
#include "taskqueue/clearzolcredscommandexecutor.h"
#include "taskqueue/deletecertificatecommandexecutor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using accesstest::StandardInput;

// A system path: look it up on disk through real().
const QString kRecordFile = QStringLiteral("/opt/pevra/vital/CPEVRAZolDetails.json");
// Only a test value. The rows below type the same text, and expectNowhere() searches for it, so
// the two must be kept alike.
const char kKeyPassword[] = "Kp-42";
const char kUnsupported[] =
    "Adding certificates is supported only for Zol 5 with version greater than or equal to 2.10\n";
const char kConnected[] =
    "Successfully connected to Zol. Use the command pevra -clearcertificate to clear stored Zol certificate.\n";
const char kRefused[] = "Zol connection was unsuccessful. Try again or verify Zol is in CAC mode and that this "
                        "certificate has been imported\n";
const char kKeyPrompt[] = "Enter private key path :\n";
const char kPasswordQuestion[] = "Does private key has an associated password(yes/no) :\n";
const char kPasswordPrompt[] = "Enter private key password :\n";

// Shared by the plain tests and the three parameterised classes. It holds one adapter on the
// simulated controller and the metadata laid over it, both made anew for each test.
class AccessCommandTest : public adaptertest::AdapterTest
{
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // A failed ASSERT leaves only the function it stands in, so a base set-up that failed has
        // to be noticed here before its objects are used.
        if (HasFatalFailure())
            return;
        // The keys that encrypt what is stored come from the root's random
        // source: the host's own.
        QDir().mkpath(real(QStringLiteral("/dev")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), real(QStringLiteral("/dev/urandom"))));
        // The adapter comes first because the metadata is built on its address.
        m_adapter = std::make_unique<zolsimclient::Adapter>(controller);
        m_over = std::make_unique<accesstest::MetadataOver>(m_adapter.get());
    }
    void TearDown() override
    {
        // Released in reverse order, so the metadata never outlives the adapter it points to, and
        // both are gone before the base class tears down.
        m_over.reset();
        m_adapter.reset();
        AdapterTest::TearDown();
    }

    // A file under the root; its system path.
    QString file(const char *name)
    {
        // The system path is what an executor is given; only the creation of the file goes through
        // real(). The content is a marker line and no usable certificate or key, so tests built on
        // it can check presence and paths, not parsing.
        const QString path = QStringLiteral("/certs/") + QLatin1String(name);
        QDir().mkpath(real(QStringLiteral("/certs")));
        QFile f(real(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN TEST-----\n");
        return path;
    }
    // Reads one member from the record on disk, not through the adapter. A record that cannot be
    // read gives a text of its own, so that it is not mistaken for a member that was cleared and
    // is now empty.
    QString stored(const QString &member) const
    {
        const HSharedPtr record = CHIntent::fromJsonString(QString::fromUtf8(testsupport::readAll(real(kRecordFile))));
        return record ? record->getStringValue(member) : QStringLiteral("(no record)");
    }
    // Writes the deploy status that the clear commands look at. The state goes into the JSON
    // unescaped, so it must hold no quotes or backslashes.
    void requestStatus(const char *state)
    {
        QFile f(real(QStringLiteral("/opt/pevra/vital/CPEVRASettingsData.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("{\"RequestStatus\":\"") + state + "\"}");
    }
    // suppressed: both console flags set.
    CCommandExecutorSharedPtr addCertificate(const QString &path, const char *name = "FILENAME",
                                             bool suppressed = false)
    {
        // A single parameter record, in the form the command takes its arguments. The name can be
        // changed to show which spelling is accepted.
        HSharedPtr entry(new CHIntent());
        entry->setString(QStringLiteral("parameter_name"), QString::fromLatin1(name));
        entry->setString(QStringLiteral("parameter_value"), path);
        return CCommandExecutorSharedPtr(new CAddCertificateCommandExecutor(
            suppressed, suppressed, metadata(), m_adapter.get(), HIntentList() << entry));
    }
    // Sets the lowest firmware accepted for generation 5, which is 2.10. The detected type and the
    // generation reported over the host channel are separate settings and are kept in step here.
    // Callers must test HasFatalFailure() afterwards, because the ASSERT returns only from this
    // helper.
    void supportedController()
    {
        controller.type = 5;
        ASSERT_TRUE(sim.Set(R"({"generation":5,"firmware_major":2,"firmware_minor":10})")) << sim.LastError();
    }
    // Neither the log nor any file under the root holds the text.
    void expectNowhere(const QByteArray &secret)
    {
        // Hidden files are searched as well. Links are skipped, among them the one to /dev/urandom
        // from SetUp(), which has no end to read.
        QDirIterator it(QString::fromStdString(sim.Root()), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_FALSE(testsupport::readAll(path).contains(secret)) << path.toStdString();
        }
    }

    // Points into m_over, so it is valid only between SetUp() and TearDown().
    CPEVRAMetadataInterface *metadata() const { return &m_over->metadata; }

    std::unique_ptr<zolsimclient::Adapter> m_adapter;
    std::unique_ptr<accesstest::MetadataOver> m_over;
};

// ---- which controllers take a certificate ------------------------------------

struct VersionCase
{
    // Serves as the test name, so letters and digits only; the version is written without its
    // point.
    const char *name;
    int type;          // what detection finds
    int generation;    // the host channel's generation and firmware
    int major, minor;
    bool allowed;
    // Everything the check prints, compared whole; empty when the command is allowed or no version
    // is known.
    std::string console;
    std::string versionEntry;  // "" for none
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class AddCertificateVersion : public AccessCommandTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(AddCertificateVersion, DecidesByGenerationAndFirmware)
{
    const VersionCase &c = GetParam();
    controller.type = c.type;
    // Passes the row's generation and firmware numbers to the simulator as a JSON object.
    ASSERT_TRUE(sim.Set("{\"generation\":" + std::to_string(c.generation) + ",\"firmware_major\":" +
                        std::to_string(c.major) + ",\"firmware_minor\":" + std::to_string(c.minor) + "}"))
        << sim.LastError();
    // An empty path is enough: whether the command is allowed is decided before any file is looked
    // at.
    const CCommandExecutorSharedPtr executor = addCertificate(QString());
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->isCommandAllowed(), c.allowed);
    EXPECT_EQ(console.take(), c.console);
    const std::vector<std::string> entries = log.takeEntriesOf(QStringLiteral("addcertificatecommandexecutor"));
    // A row without a version entry expects the error about the version instead, so one of the two
    // is always required.
    const std::string expected = c.versionEntry.empty()
                                     ? testsupport::errorEntry("Failed to get Zol version")
                                     : testsupport::infoEntry(QString::fromStdString(c.versionEntry));
    // Has to stop the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), expected);
    EXPECT_EQ(entries.size(), 1u);
}

// The minor number counts hundredths: 2 and 9 make 2.09, just under the limit, while 2 and 10 make
// 2.10, logged as 2.1 without the trailing zero. Generation decides before firmware does: 4 is
// refused at 2.30, and 6 is allowed at 1.0. For generation 7 no version is obtained, so the
// command is refused with a logged error and nothing on the console.
INSTANTIATE_TEST_SUITE_P(
    Controllers, AddCertificateVersion,
    ::testing::Values(VersionCase{"Generation4", 4, 4, 2, 30, false, kUnsupported, "Zol version is 4, 2.3"},
                      VersionCase{"Generation5At150", 5, 5, 1, 50, false, kUnsupported, "Zol version is 5, 1.5"},
                      VersionCase{"Generation5At209", 5, 5, 2, 9, false, kUnsupported, "Zol version is 5, 2.09"},
                      VersionCase{"Generation5At210", 5, 5, 2, 10, true, "", "Zol version is 5, 2.1"},
                      VersionCase{"Generation5At230", 5, 5, 2, 30, true, "", "Zol version is 5, 2.3"},
                      VersionCase{"Generation6AtAnyVersion", 6, 6, 1, 0, true, "", "Zol version is 6, 1"},
                      VersionCase{"Generation7HasNoVersion", 7, 7, 2, 10, false, "", ""}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

TEST_F(AccessCommandTest, AnUnsupportedControllerAsksNothing)
{
    controller.type = 5;
    ASSERT_TRUE(sim.Set(R"({"generation":5,"firmware_major":1,"firmware_minor":50})")) << sim.LastError();
    const CCommandExecutorSharedPtr executor = addCertificate(file("cert.pem"));
    // Answers to all three prompts are ready, so a prompt asked by mistake would consume some of
    // them and show up in what is left.
    StandardInput input("key.pem\nyes\npw\n");
    testsupport::ConsoleCapture console;
    // 15 is the result for a command that is not allowed, as against 1 for one that was tried and
    // failed.
    EXPECT_EQ(executor->execute(), 15);
    EXPECT_EQ(console.take(), kUnsupported);
    EXPECT_EQ(StandardInput::rest(), QByteArray("key.pem\nyes\npw\n"));
}

// The outcome answers what the operator typed: it is printed also by an
// executor whose other messages are suppressed.
TEST_F(AccessCommandTest, TheOutcomeIsPrintedWhenMessagesAreSuppressed)
{
    supportedController();
    if (HasFatalFailure())
        return;
    const QString key = file("key.pem");
    const CCommandExecutorSharedPtr executor = addCertificate(file("cert.pem"), "FILENAME", true);
    // Answering no skips the password prompt, so two lines are all that is read.
    StandardInput input((key + "\nno\n").toUtf8());
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->execute(), 0);
    // Prompts, the echo of what was typed and the outcome all appear although both console flags
    // are set.
    EXPECT_EQ(console.take(), std::string(kKeyPrompt) + key.toStdString() + "\n" + kPasswordQuestion + "no\n" + kConnected);
}

// Only a first record named exactly FILENAME names the certificate.
TEST_F(AccessCommandTest, AnotherSpellingNamesNoCertificate)
{
    supportedController();
    if (HasFatalFailure())
        return;
    // The file does exist; only the parameter's name differs in case. No path is taken from it,
    // which is why the message below names none.
    const CCommandExecutorSharedPtr executor = addCertificate(file("cert.pem"), "filename");
    StandardInput input("key\n");
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->execute(), 1);
    EXPECT_EQ(console.take(), "The file is not present in the provided location\n");
    EXPECT_EQ(StandardInput::rest(), QByteArray("key\n"));
}

// ---- the prompts, the access test and what is stored --------------------------

enum class Access { Accepted, Refused, NotStored };

// The input and the console text are functions because they contain paths that are known only once
// the running test has made its files.
struct AddCase
{
    const char *name;
    bool certificatePresent;
    std::function<QByteArray(const QString &keyPath)> input;
    // How the controller or the record file behaves. It has no effect in rows that end before the
    // access test.
    Access access;
    int result;
    std::function<std::string(const QString &certificate, const QString &key)> console;
    bool stored;
    // As typed, not as it is on disk: the stored form must differ from it. Empty skips the check
    // of the password.
    QString keyPassword;  // as stored, when stored
    // What remains on standard input afterwards, which shows at which prompt the executor stopped.
    QByteArray leftUnread;
};

void PrintTo(const AddCase &c, std::ostream *os) { *os << c.name; }

class AddCertificateRun : public AccessCommandTest, public ::testing::WithParamInterface<AddCase>
{
};

TEST_P(AddCertificateRun, PromptsTestsAndStores)
{
    const AddCase &c = GetParam();
    supportedController();
    if (HasFatalFailure())
        return;
    // The path none.pem is never created, so it stands for a certificate that is missing.
    const QString certificate = c.certificatePresent ? file("cert.pem") : QStringLiteral("/certs/none.pem");
    const QString key = file("key.pem");
    if (c.access == Access::Refused) {
        // HTTP 401 makes the access test fail as an authentication refused by the controller.
        ASSERT_TRUE(answerWith(401, "GET", -1));
    }
    if (c.access == Access::NotStored) {
        // A directory that is not empty now stands where the record file belongs, so the record
        // can be neither written there nor moved into place over it.
        ASSERT_TRUE(QDir().mkpath(real(kRecordFile) + QStringLiteral("/blocked")));
    }

    const CCommandExecutorSharedPtr executor = addCertificate(certificate);
    // Must be in place before execute(), which reads the answers from standard input.
    StandardInput input(c.input(key));
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->execute(), c.result);
    EXPECT_EQ(console.take(), c.console(certificate, key));
    // Compared exactly, so one line read too many or too few fails the row.
    EXPECT_EQ(StandardInput::rest(), c.leftUnread);
    if (c.stored) {
        EXPECT_EQ(stored(QStringLiteral("certificatepath")), certificate);
        EXPECT_EQ(stored(QStringLiteral("privatekeypath")), key);
        // Kept encrypted: never the text typed.
        const QString keyPassword = stored(QStringLiteral("privatekeypassword"));
        if (!c.keyPassword.isEmpty()) {
            // Two checks are needed: an empty value would also differ from the typed text, though
            // nothing had been kept.
            EXPECT_NE(keyPassword, c.keyPassword);
            EXPECT_FALSE(keyPassword.isEmpty());
        }
    } else if (c.access != Access::NotStored) {
        // Left out for NotStored, where the blocking directory has the record's name and would
        // count as existing.
        EXPECT_FALSE(QFile::exists(real(kRecordFile)));
    }
    // Run for every row, including the failures: a refused or unsaved password must not be left in
    // a file either.
    expectNowhere(kKeyPassword);
}

// The echo of a line that was typed without spaces around it.
std::string echoed(const QString &text) { return text.toStdString() + "\n"; }

// In the first row the key path is typed with spaces around it. The console echoes them, but the
// path is stored without them. "Yes please" and "YES" both count as yes, while a bare "y" does not
// and leads straight to the access test. The two rows with a missing file check that no later
// question is asked.
INSTANTIATE_TEST_SUITE_P(
    Runs, AddCertificateRun,
    ::testing::Values(
        AddCase{"AcceptedAndStored", true,
                [](const QString &key) { return ("  " + key + " \nYes please\n Kp-42 \n").toUtf8(); },
                Access::Accepted, 0,
                [](const QString &, const QString &key) {
                    // After the password prompt only a line break follows, since the password is
                    // not echoed. The other two answers appear as they were typed.
                    return std::string(kKeyPrompt) + "  " + key.toStdString() + " \n" + kPasswordQuestion +
                           "Yes please\n" + kPasswordPrompt + "\n" + kConnected;
                },
                true, QStringLiteral("Kp-42"), ""},
        AddCase{"NoPasswordAnswered", true, [](const QString &key) { return (key + "\ny\n").toUtf8(); },
                Access::Accepted, 0,
                [](const QString &, const QString &key) {
                    return std::string(kKeyPrompt) + echoed(key) + kPasswordQuestion + "y\n" + kConnected;
                },
                true, QString(), ""},
        AddCase{"RefusedByTheController", true, [](const QString &key) { return (key + "\nYES\nKp-42\n").toUtf8(); },
                Access::Refused, 1,
                [](const QString &, const QString &key) {
                    return std::string(kKeyPrompt) + echoed(key) + kPasswordQuestion + "YES\n" + kPasswordPrompt +
                           "\n" + kRefused;
                },
                false, QString(), ""},
        AddCase{"NotStored", true, [](const QString &key) { return (key + "\nyes\nKp-42\n").toUtf8(); },
                Access::NotStored, 1,
                [](const QString &, const QString &key) {
                    // The message about success is absent: it must not be printed when the
                    // certificate was accepted but could not be saved.
                    return std::string(kKeyPrompt) + echoed(key) + kPasswordQuestion + "yes\n" + kPasswordPrompt +
                           "\nError while saving certificate to database.\n";
                },
                false, QString(), ""},
        AddCase{"NoKeyFileAsksNoMore", true, [](const QString &) { return QByteArray("/certs/gone.pem\nyes\nKp-42\n"); },
                Access::Accepted, 1,
                [](const QString &, const QString &) {
                    // The missing key is reported before the password question, so the two
                    // remaining answers stay unread.
                    return std::string(kKeyPrompt) + "/certs/gone.pem\n" +
                           "The file /certs/gone.pem is not present in the provided location\n";
                },
                false, QString(), "yes\nKp-42\n"},
        AddCase{"NoCertificateFileAsksNothing", false, [](const QString &) { return QByteArray("key\n"); },
                Access::Accepted, 1,
                [](const QString &certificate, const QString &) {
                    // The certificate is checked before the first prompt, so not even the key path
                    // is read.
                    return "The file " + certificate.toStdString() + " is not present in the provided location\n";
                },
                false, QString(), "key\n"}),
    [](const ::testing::TestParamInfo<AddCase> &info) { return std::string(info.param.name); });

// ---- the clear commands ----------------------------------------------------------

struct ClearCase
{
    // Describes the stored state and the deploy status before a clear command, and what is
    // expected of it.
    const char *name;
    bool certificate;  // CLEARCERTIFICATE, else CLEARZOLCREDS
    const char *requestStatus;
    bool somethingStored;
    int result;
    std::string console;
    // Whether the command's own details are gone afterwards. It is looked at only in rows that
    // stored something.
    bool removed;
};

void PrintTo(const ClearCase &c, std::ostream *os) { *os << c.name; }

class ClearCommand : public AccessCommandTest, public ::testing::WithParamInterface<ClearCase>
{
};

TEST_P(ClearCommand, RemovesUnlessAnUpdateIsUnderWay)
{
    const ClearCase &c = GetParam();
    requestStatus(c.requestStatus);
    if (c.somethingStored) {
        // Credentials and certificate are both stored, whichever command is tested, so that it can
        // be seen to clear its own part and leave the other.
        ASSERT_EQ(m_adapter->storeZolCredentials(QStringLiteral("admin"), QStringLiteral("pw-1")), 0);
        ASSERT_EQ(m_adapter->storeZolCertificate(QStringLiteral("/c.pem"), QStringLiteral("/k.pem"),
                                                 QStringLiteral("kp")),
                  0);
    }
    // The cast gives the two branches of the conditional a common type, as pointers to two
    // different executor classes have none of their own. Only the certificate command is given the
    // adapter.
    CCommandExecutorSharedPtr executor(
        c.certificate ? static_cast<CCommandExecutor *>(
                            new CDeleteCertificateCommandExecutor(false, false, metadata(), m_adapter.get()))
                      : new CClearZOLCredsCommandExecutor(false, false, metadata()));
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->execute(), c.result);
    EXPECT_EQ(console.take(), c.console);
    // With nothing stored there is no member to compare, and the result and the message have
    // already been checked.
    if (!c.somethingStored)
        return;
    // The member that the command should empty, and below it one from the other command's half of
    // the record.
    const QString cleared = stored(c.certificate ? QStringLiteral("certificatepath") : QStringLiteral("username"));
    const QString kept = stored(c.certificate ? QStringLiteral("username") : QStringLiteral("certificatepath"));
    // Works in both directions: while an update is under way the member must still have its value.
    EXPECT_EQ(cleared.isEmpty(), c.removed);
    // The other half must survive whether the command ran or was refused.
    EXPECT_FALSE(kept.isEmpty());
}

// Statuses of work in progress refuse with 15, whatever their case, and the message repeats the
// status as it was spelled. Staged and InstalledPendingReboot are finished steps and allow
// clearing, so a comparison by the beginning of the word would be wrong. Clearing what was never
// stored is a failure with result 1.
INSTANTIATE_TEST_SUITE_P(
    States, ClearCommand,
    ::testing::Values(
        ClearCase{"CredentialsWhileInstalling", false, "installing", true, 15,
                  "Current deploy status is installing. Zol credentials cannot be cleared in this state\n", false},
        ClearCase{"CredentialsWhileStaging", false, "Staging", true, 15,
                  "Current deploy status is Staging. Zol credentials cannot be cleared in this state\n", false},
        ClearCase{"CredentialsPendingReboot", false, "InstalledPendingReboot", true, 0,
                  "Removed Zol credentials from database.\n", true},
        ClearCase{"CredentialsWhenIdle", false, "Idle", true, 0, "Removed Zol credentials from database.\n", true},
        ClearCase{"CredentialsNeverStored", false, "Idle", false, 1,
                  "Unable to remove Zol credentials from database.\n", false},
        ClearCase{"CertificateWhileActivating", true, "ACTIVATING", true, 15,
                  "Current deploy status is ACTIVATING. Zol certificates cannot be cleared in this state\n", false},
        ClearCase{"CertificateWhenStaged", true, "Staged", true, 0,
                  "Removed Zol certificate details from database.\n", true},
        ClearCase{"CertificateNeverStored", true, "", false, 1,
                  "Unable to remove Zol certificate details from database.\n", false}),
    [](const ::testing::TestParamInfo<ClearCase> &info) { return std::string(info.param.name); });

} // namespace
