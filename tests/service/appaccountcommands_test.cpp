// The app-account service and the two app-account commands over the
// controller library's calls answered as each row says (codes the simulated
// controller cannot give among them): results, the log lines with the
// library's code and text, which calls are made with which identity, the
// console messages, the expiry marker and the notices to the adapter; and
// never a password or the application key in the log.
#include "accesscommands_support.h"

#include "commands/commandexecutor.h"
#include "entry/commandexecutorfactory.h"
#include "hintent/hintent.h"
#include "state/command.h"
#include "taskqueue/createappaccountcommandexecutor.h"
#include "taskqueue/deleteappaccountcommandexecutor.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace {

using accesstest::Journal;
using accesstest::ScriptedLibrary;
using accesstest::text;
using testsupport::errorEntry;
using testsupport::infoEntry;
typedef std::vector<std::string> Entries;

const QString kSecret = QStringLiteral("my-pass Wörd");
const char kSecretUtf8[] = "my-pass W\xc3\xb6rd";
const QString kNull;  // never given
const QString kEmpty = QStringLiteral("");

std::string failure(const char *call, int code, const char *text)
{
    return errorEntry(QStringLiteral("Error value from %1 is : %2 and error name is: %3")
                          .arg(QLatin1String(call))
                          .arg(code)
                          .arg(QLatin1String(text)));
}

const char kVnicText[] = "VNIC Connect Failure, Enable VNIC and restart Server.";
const char kException[] = "Exception Caught.";
const char kInvalid[] = "Invalid parameter.";

// ---- the service ------------------------------------------------------------

enum class Operation { Detect, Create, Remove, Reactivate };

struct ServiceCase
{
    const char *name;
    Operation operation;
    std::function<void(ScriptedLibrary &)> script;
    QString user, password;
    int result;
    int typeAfter;  // detect only: the caller's variable starts at 42
    Journal calls;
    Entries entries;
};

void PrintTo(const ServiceCase &c, std::ostream *os) { *os << c.name; }

class AppAccountService : public testsupport::MainLogTest, public ::testing::WithParamInterface<ServiceCase>
{
};

TEST_P(AppAccountService, ReturnsLogsAndCallsTheLibrary)
{
    const ServiceCase &c = GetParam();
    Journal calls;
    ScriptedLibrary library(calls);
    if (c.script)
        c.script(library);
    CZOLSeven service;
    int32_t type = 42;
    int result = -1;
    switch (c.operation) {
    case Operation::Detect:
        result = service.detectZol(type);
        EXPECT_EQ(type, c.typeAfter);
        break;
    case Operation::Create:
        result = service.createAppAccount(c.user, c.password);
        break;
    case Operation::Remove:
        result = service.removeAppAccount();
        break;
    case Operation::Reactivate:
        result = service.reactivateAppAccount(c.user, c.password);
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(takeEntries(), c.entries);
    const QByteArray log = wholeLog();
    EXPECT_FALSE(log.contains(kSecretUtf8));
    EXPECT_FALSE(log.contains(QByteArray(text(AgentApplicationKey()).c_str())));
}

const std::string kCreateCall = std::string("generate id Pevra key admin/") + kSecretUtf8;
const std::string kReactivateCall = std::string("reactivate id Pevra key admin/") + kSecretUtf8;

INSTANTIATE_TEST_SUITE_P(
    Operations, AppAccountService,
    ::testing::Values(
        ServiceCase{"DetectFindsTheType", Operation::Detect, nullptr, kNull, kNull, 0, 7, {"detect id"},
                    {infoEntry("ZolType is 7")}},
        ServiceCase{"DetectWithoutVirtualNicKeepsTheType", Operation::Detect,
                    [](ScriptedLibrary &l) { l.detectCode = -50; }, kNull, kNull, 134, 42, {"detect id"},
                    {failure("DetectZOL", -50, kVnicText)}},
        ServiceCase{"DetectOtherFailureClearsTheType", Operation::Detect,
                    [](ScriptedLibrary &l) { l.detectCode = -35; }, kNull, kNull, 1, 0, {"detect id"},
                    {failure("DetectZOL", -35, kException)}},
        ServiceCase{"CreateWithATokenStoredLooksAtNoCredentials", Operation::Create,
                    [](ScriptedLibrary &l) { l.tokenStored = true; }, kNull, kNull, 132, 0, {"ready", "exists id"},
                    {infoEntry("App account already exists.")}},
        ServiceCase{"CreateWithoutVirtualNicStopsFirst", Operation::Create,
                    [](ScriptedLibrary &l) { l.readyCode = -50; }, "admin", kSecret, 1, 0, {"ready"},
                    {failure("ReadyToUse", -50, kVnicText)}},
        ServiceCase{"CreateWithAnUnreadableStore", Operation::Create,
                    [](ScriptedLibrary &l) { l.existsCode = -35; }, "admin", kSecret, 1, 0, {"ready", "exists id"},
                    {failure("AppIdExistsInTPM", -35, kException)}},
        ServiceCase{"CreateWithANullUserName", Operation::Create, nullptr, kNull, kSecret, 1, 0,
                    {"ready", "exists id"},
                    {infoEntry("App account does not exist."),
                     errorEntry("User name or password is null. App account not created.")}},
        ServiceCase{"CreateWithAnEmptyPasswordGoesToTheLibrary", Operation::Create,
                    [](ScriptedLibrary &l) { l.generateCode = -2; }, "admin", kEmpty, 1, 0,
                    {"ready", "exists id", "generate id Pevra key admin/"},
                    {infoEntry("App account does not exist."), failure("GenerateAndSaveAppToken", -2, kInvalid)}},
        ServiceCase{"CreateMakesTheAccount", Operation::Create, nullptr, "admin", kSecret, 0, 0,
                    {"ready", "exists id", kCreateCall},
                    {infoEntry("App account does not exist."), infoEntry("Appaccount creation successful.")}},
        ServiceCase{"RemoveWithoutATokenRemovesNothing", Operation::Remove, nullptr, kNull, kNull, 133, 0,
                    {"ready", "exists id"}, {infoEntry("App account does not exist.")}},
        ServiceCase{"RemoveWithoutVirtualNic", Operation::Remove, [](ScriptedLibrary &l) { l.readyCode = -60; },
                    kNull, kNull, 1, 0, {"ready"},
                    {failure("ReadyToUse", -60, "User with Insufficient Privileges.")}},
        ServiceCase{"RemoveRemovesTheToken", Operation::Remove, [](ScriptedLibrary &l) { l.tokenStored = true; },
                    kNull, kNull, 0, 0, {"ready", "exists id", "remove id Pevra key"},
                    {infoEntry("App account exists."), infoEntry("Removal of app account  successfull")}},
        ServiceCase{"RemoveRefusedByTheStore", Operation::Remove,
                    [](ScriptedLibrary &l) {
                        l.tokenStored = true;
                        l.removeCode = -35;
                    },
                    kNull, kNull, 1, 0, {"ready", "exists id", "remove id Pevra key"},
                    {infoEntry("App account exists."), failure("RemoveAppToken", -35, kException)}},
        ServiceCase{"ReactivateWithANullPasswordCallsNothing", Operation::Reactivate, nullptr, "admin", kNull, 1, 0,
                    {}, {errorEntry("User name or password is null. App account not created.")}},
        ServiceCase{"ReactivateWithoutVirtualNicIsAFailure", Operation::Reactivate,
                    [](ScriptedLibrary &l) { l.reactivateCode = -50; }, "admin", kSecret, 1, 0, {kReactivateCall},
                    {errorEntry(QStringLiteral("Error value from ReactivateAppToken with Appid error : -50 and error "
                                               "name is: %1")
                                    .arg(QLatin1String(kVnicText)))}},
        ServiceCase{"ReactivateRenewsTheToken", Operation::Reactivate, nullptr, "admin", kSecret, 0, 0,
                    {kReactivateCall}, {infoEntry("Appaccount creation successfull.")}}),
    [](const ::testing::TestParamInfo<ServiceCase> &info) { return std::string(info.param.name); });

// ---- the commands -------------------------------------------------------------

const char kCreated[] = "App account successfully created in Zol and stored in TPM. Use the command pevra appaccount "
                        "delete to delete the app account from TPM\n";
const char kFailedCreate[] = "Failed to create the app account\n";
const char kOlder[] = "App account is supported only on Vyr12 servers with Zol7\n";
const char kVnicMessage[] =
    "Unable to access Zol using virtual NIC. Please ensure virtual NIC is enabled in Zol. Ensure that virtual NIC in "
    "the host OS is configured properly. Refer to documentation for more information.\n";
const char kExpired[] = "App account is expired in Zol. Deletion of expired app account is not supported. Please "
                        "Use pevra appaccount create -u <username> -p <password> to reactivate app account\n";

enum class Marker { None, Present, Stuck };

struct CommandCase
{
    const char *name;
    bool create;
    std::function<void(ScriptedLibrary &)> script;
    Marker marker;
    QString user, password;
    int result;
    std::string console;
    Journal journal;
    bool markerAfter;
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class AppAccountCommand : public testsupport::MainLogTest, public ::testing::WithParamInterface<CommandCase>
{
protected:
    // Made once the root is in place: the adapter opens its lock file there.
    void SetUp() override
    {
        MainLogTest::SetUp();
        m_adapter = std::make_unique<accesstest::NoticeAdapter>(journal);
        m_over = std::make_unique<accesstest::MetadataOver>(m_adapter.get());
    }
    void TearDown() override
    {
        m_over.reset();
        m_adapter.reset();
    }

    QString markerPath() const { return root.real(CRedfishLib::expiryMarkerPath()); }
    CPEVRAMetadataInterface *metadata() const { return &m_over->metadata; }

    Journal journal;
    std::unique_ptr<accesstest::NoticeAdapter> m_adapter;
    std::unique_ptr<accesstest::MetadataOver> m_over;
};

TEST_P(AppAccountCommand, ChecksActsAndTellsTheAdapter)
{
    const CommandCase &c = GetParam();
    ScriptedLibrary library(journal);
    if (c.script)
        c.script(library);
    if (c.marker == Marker::Present) {
        ASSERT_TRUE(QFile(markerPath()).open(QIODevice::WriteOnly));
    }
    if (c.marker == Marker::Stuck) {
        // A marker that cannot be removed: a directory holding a file.
        ASSERT_TRUE(QDir().mkpath(markerPath() + QStringLiteral("/inside")));
    }
    CCommandExecutorSharedPtr executor(
        c.create ? static_cast<CCommandExecutor *>(
                       new CCreateAppAccountCommandExecutor(false, false, metadata(), c.user, c.password))
                 : new CDeleteAppAccountCommandExecutor(false, false, metadata()));
    testsupport::ConsoleCapture console;
    EXPECT_EQ(executor->execute(), c.result);
    EXPECT_EQ(console.take(), c.console);
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(QFile::exists(markerPath()), c.markerAfter);
    const Entries entries = takeEntries();
    const bool stuckLogged =
        std::find(entries.begin(), entries.end(), infoEntry("App account expiry file could not be deleted.")) !=
        entries.end();
    EXPECT_EQ(stuckLogged, c.marker == Marker::Stuck);
    EXPECT_FALSE(wholeLog().contains(kSecretUtf8));
}

const Journal kDetect = {"detect id"};
const std::string kSecurity = "adapter security state";

INSTANTIATE_TEST_SUITE_P(
    Commands, AppAccountCommand,
    ::testing::Values(
        CommandCase{"CreateMakesTheAccount", true, nullptr, Marker::None, "admin", kSecret, 0, kCreated,
                    {"detect id", kSecurity, "ready", "exists id", kCreateCall, "adapter created true"}, false},
        CommandCase{"CreateWithATokenStored", true, [](ScriptedLibrary &l) { l.tokenStored = true; }, Marker::None,
                    "admin", kSecret, 0, "App account already exists\n",
                    {"detect id", kSecurity, "ready", "exists id"}, false},
        CommandCase{"CreateRefusedByTheController", true, [](ScriptedLibrary &l) { l.generateCode = -12; },
                    Marker::None, "admin", kSecret, 1, kFailedCreate,
                    {"detect id", kSecurity, "ready", "exists id", kCreateCall}, false},
        CommandCase{"CreateWithoutAUserName", true, nullptr, Marker::None, kNull, kSecret, 1, kFailedCreate,
                    {"detect id", kSecurity, "ready", "exists id"}, false},
        CommandCase{"CreateWhileExpiredReactivates", true, nullptr, Marker::Present, "admin", kSecret, 0, kCreated,
                    {"detect id", kSecurity, kReactivateCall, "adapter created true"}, false},
        CommandCase{"CreateWhileExpiredAndRefusedKeepsTheMarker", true,
                    [](ScriptedLibrary &l) { l.reactivateCode = -68; }, Marker::Present, "admin", kSecret, 1,
                    kFailedCreate, {"detect id", kSecurity, kReactivateCall}, true},
        CommandCase{"CreateWithAMarkerThatStays", true, nullptr, Marker::Stuck, "admin", kSecret, 0, kCreated,
                    {"detect id", kSecurity, kReactivateCall, "adapter created true"}, true},
        CommandCase{"CreateOnAnOlderController", true, [](ScriptedLibrary &l) { l.type = 6; }, Marker::None, "admin",
                    kSecret, 1, kOlder, kDetect, false},
        CommandCase{"CreateOnTypeZero", true, [](ScriptedLibrary &l) { l.type = 0; }, Marker::None, "admin", kSecret,
                    1, "Zol version detection failed. Failed to create the app account\n", kDetect, false},
        CommandCase{"CreateWithoutVirtualNic", true, [](ScriptedLibrary &l) { l.detectCode = -50; }, Marker::None,
                    "admin", kSecret, 1, kVnicMessage, kDetect, false},
        CommandCase{"CreateWhenDetectionFails", true, [](ScriptedLibrary &l) { l.detectCode = -35; }, Marker::None,
                    "admin", kSecret, 1, "Zol version detection failed. Failed to create the app account\n", kDetect,
                    false},
        CommandCase{"DeleteRemovesTheAccount", false, [](ScriptedLibrary &l) { l.tokenStored = true; },
                    Marker::None, kNull, kNull, 0, "App account has been deleted Successfully\n",
                    {"detect id", "ready", "exists id", "remove id Pevra key", "adapter removed true"}, false},
        CommandCase{"DeleteWithoutAnAccountStillTellsTheAdapter", false, nullptr, Marker::None, kNull, kNull, 0,
                    "App account does not exist\n", {"detect id", "ready", "exists id", "adapter removed true"},
                    false},
        CommandCase{"DeleteRefusedByTheStore", false,
                    [](ScriptedLibrary &l) {
                        l.tokenStored = true;
                        l.removeCode = -2;
                    },
                    Marker::None, kNull, kNull, 1, "Failed to delete the app account\n",
                    {"detect id", "ready", "exists id", "remove id Pevra key"}, false},
        CommandCase{"DeleteWhileExpiredIsRefused", false, [](ScriptedLibrary &l) { l.tokenStored = true; },
                    Marker::Present, kNull, kNull, 1, kExpired, kDetect, true},
        CommandCase{"DeleteOnAnOlderControllerIgnoresTheMarker", false, [](ScriptedLibrary &l) { l.type = 5; },
                    Marker::Present, kNull, kNull, 1, kOlder, kDetect, true},
        CommandCase{"DeleteWithoutVirtualNic", false, [](ScriptedLibrary &l) { l.detectCode = -50; }, Marker::None,
                    kNull, kNull, 1, kVnicMessage, kDetect, false},
        CommandCase{"DeleteOnTypeZero", false, [](ScriptedLibrary &l) { l.type = 0; }, Marker::None, kNull, kNull, 1,
                    "Zol version detection failed. Failed to remove the app account\n", kDetect, false}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

// The factory hands the create command a user name not given as null and
// an empty one as empty: only the first is refused before the library.
TEST_F(AppAccountCommand, TheFactoryKeepsAnEmptyUserNameApartFromNone)
{
    ScriptedLibrary library(journal);
    library.generateCode = -2;
    CCommandExecutorFactory factory(metadata(), m_adapter.get(), &m_over->dataService, false, false, false, false);
    const auto entry = [](const char *name, const QString &value) {
        HSharedPtr record(new CHIntent());
        record->setString(QStringLiteral("parameter_name"), QString::fromLatin1(name));
        record->setString(QStringLiteral("parameter_value"), value);
        return record;
    };
    for (const bool givenEmpty : {false, true}) {
        journal.clear();
        HIntentList parameters;
        if (givenEmpty)
            parameters << entry("-u", kEmpty);
        parameters << entry("-p", kSecret);
        CCommandExecutorSharedPtr executor;
        ASSERT_TRUE(factory.createCommandExecutor(AppAccountCreateCommandIndex, parameters, executor, false));
        ASSERT_TRUE(executor);
        testsupport::ConsoleCapture console;
        EXPECT_EQ(executor->execute(), 1);
        EXPECT_EQ(console.take(), kFailedCreate);
        const bool libraryAsked = std::find(journal.begin(), journal.end(), std::string("generate id Pevra key /") +
                                                                                  kSecretUtf8) != journal.end();
        EXPECT_EQ(libraryAsked, givenEmpty) << (givenEmpty ? "empty user name" : "no user name");
    }
}

} // namespace
