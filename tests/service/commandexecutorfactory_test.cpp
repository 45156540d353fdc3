// The executor factory: which class serves each command, with which stored
// arguments, which blocks the members of one product share, and the Verify
// writes and reads it makes while building, over stand-ins for the data
// service and the metadata interface that journal every call.
#include "logentries.h"

#include "app/deregistercommandexecutor.h"
#include "app/kavalorstatuscommandexecutor.h"
#include "app/registercommandexecutor.h"
#include "app/registerprovidercommandexecutor.h"
#include "app/startcommandexecutor.h"
#include "app/statuscommandexecutor.h"
#include "app/stopcommandexecutor.h"
#include "app/zrtoolslinuxservicemanager.h"
#include "commands/helpcommandexecutor.h"
#include "commands/versioncommandexecutor.h"
#include "config/configurecommandexecutor.h"
#include "config/importconfigcommandexecutor.h"
#include "config/importconfigfromrovancommandexecutor.h"
#include "config/importkeyscommandexecutor.h"
#include "config/setcommandexecutor.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "entry/commandexecutorfactory.h"
#include "shared/exportconfigcommandexecutor.h"
#include "staging/clearstagingdirectorycommandexecutor.h"
#include "staging/highsecurityofflinedeploycommandexecutor.h"
#include "staging/installcommandexecutor.h"
#include "staging/installfinishcommandexecutor.h"
#include "staging/isselfupdatecommandexecutor.h"
#include "staging/rebootcommandexecutor.h"
#include "staging/recovercommandexecutor.h"
#include "staging/schedulecommandexecutor.h"
#include "staging/stagecommandexecutor.h"
#include "staging/verifycommandexecutor.h"
#include "state/command.h"
#include "taskqueue/addcertificatecommandexecutor.h"
#include "taskqueue/clearzolcredscommandexecutor.h"
#include "taskqueue/createappaccountcommandexecutor.h"
#include "taskqueue/deleteappaccountcommandexecutor.h"
#include "taskqueue/deletecertificatecommandexecutor.h"
#include "taskqueue/zolqueuedupdateexecutor.h"

#include <QMap>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// Failure messages show texts as text.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

typedef std::vector<std::string> Journal;
using testsupport::infoEntry;

// The data service: journals the Verify writes and answers the queued-update
// question by the update-mode code, 86 to 89 meaning the task queue drives.
class FactoryDataService : public CNORVAInterface
{
public:
    // The journal is held by reference, so it must exist before this object and outlive it.
    explicit FactoryDataService(Journal &journal) : CNORVAInterface(nullptr, false, false), m_journal(journal) {}

    int setString(const QString &key, const QString &member, const QString &value,
                  std::optional<QString> &etag) override
    {
        // The etag is journaled by its state, not its text: present and empty gives etag="", while
        // absent or filled gives etag?. Presence is tested first because an empty optional has
        // nothing to ask. Writing autoVerify with an empty etag gives: interface set
        // ZRPEVRA.Verify=autoVerify etag="".
        m_journal.push_back(
            ("interface set " + key + '.' + member + '=' + value + (etag && etag->isEmpty() ? " etag=\"\"" : " etag?"))
                .toStdString());
        return setResult;
    }
    bool isZolQueuedUpdateMode() const override
    {
        // The question is journaled too, so a test can prove how many times it was asked, or that
        // it was not asked at all.
        m_journal.push_back("interface mode");
        // Both ends count: 86 and 89 answer true, 85 and 90 false. The default of 84 lies outside
        // the range.
        return updateMode >= 86 && updateMode <= 89;
    }

    // Returned from every write. With 0 the factory logs the write as successful; the tests set 1
    // to stand for a failure.
    int setResult = 0;
    int updateMode = 84;

private:
    Journal &m_journal;
};

// The metadata interface: journals every write and read the factory makes,
// reads answer from values.
class FactoryMetadata : public CPEVRAMetadataInterface
{
public:
    FactoryMetadata(Journal &journal, CNORVAInterface *dataService)
        : CPEVRAMetadataInterface(dataService, nullptr, false), m_journal(journal)
    {
    }

    // The prefix "metadata" instead of "interface" is what lets a test tell which of the two ways
    // a Verify write took.
    int setString(const QString &key, const QString &member, const QString &value) override
    {
        m_journal.push_back(("metadata set " + key + '.' + member + '=' + value).toStdString());
        return setResult;
    }
    QString getString(const QString &key, const QString &member) override
    {
        m_journal.push_back(("metadata get " + key + '.' + member).toStdString());
        // Looked up as "key.member", for example "ZRPEVRA.Mode". A name that was not seeded gives
        // a null QString, which compares equal to an empty one.
        return values.value(key + '.' + member);
    }

    // Works as in the data service above, but separately from it, so each write path can be made
    // to fail alone.
    int setResult = 0;
    // A test must fill this before it builds, because the factory reads while building.
    QMap<QString, QString> values;

private:
    Journal &m_journal;
};

// Parameter entries as the command object makes them, from "name=value"
// words ("name" alone: an empty value).
HIntentList entries(const std::vector<std::string> &words)
{
    HIntentList list;
    for (const std::string &word : words) {
        const QString text = QString::fromStdString(word);
        HSharedPtr entry(new CHIntent());
        // The word is cut at its first equals sign. "a=b=c" becomes the name "a" and the value
        // "b=c", and "force" becomes the name "force" with an empty value. Spaces stay: "-p=
        // s3cret " has the value " s3cret ", so any trimming the tests see is done by the code
        // under test.
        entry->setString(QStringLiteral("parameter_name"), text.section(QLatin1Char('='), 0, 0));
        entry->setString(QStringLiteral("parameter_value"), text.section(QLatin1Char('='), 1));
        // All entries carry the same index, so the first and second entry in the tests below mean
        // the position in the list.
        entry->setInt(QStringLiteral("parameter_index"), -1);
        list << entry;
    }
    return list;
}

// Casts to the class a test expects and records a failure when the object is of another class or
// null. The failure does not end the test, so a caller must check the result before using it. The
// plain pointer owns nothing; it stays valid as long as something keeps the product, which the
// fixture's products list does.
template <typename T, typename P> T *as(const P &pointer)
{
    T *typed = dynamic_cast<T *>(pointer.data());
    EXPECT_NE(typed, nullptr) << "not a " << typeid(T).name();
    return typed;
}

// Whether the executor prints a message given to displayMessage.
bool prints(const CCommandExecutorSharedPtr &executor)
{
    // Must be in place before the message is shown, or the output would miss the capture and the
    // executor would look silent.
    testsupport::ConsoleCapture console;
    // Display level 3: printed, never logged.
    executor->displayMessage(QStringLiteral("probe"), false, true, 3, 0);
    return !console.take().empty();
}

// Collects what a factory needs and builds products from it. The members are public because the
// check functions in the row tables are not members of the fixture, yet compare against its
// adapter and data service.
class FactoryTest : public testsupport::MainLogTest
{
public:
    // Builds a product with a fresh factory that takes the fixture's flags as they stand at this
    // call. A test therefore sets quessa, silent, queued or autoMode first, and may change them
    // between two builds. Use it just for commands that yield a product: refusals fail the
    // expectations here, so their tests call the factory themselves.
    CCommandExecutorSharedPtr build(int index, const std::vector<std::string> &words = {}, bool installer = false)
    {
        CCommandExecutorFactory factory(&metadata, reinterpret_cast<CNORVAAdapter *>(&adapterTag), &dataService,
                                        autoMode, quessa, silent, queued);
        CCommandExecutorSharedPtr product;
        EXPECT_TRUE(factory.createCommandExecutor(index, entries(words), product, installer));
        EXPECT_TRUE(product);
        // Kept for the test's length, so the test may hold plain pointers
        // into what it built.
        products.push_back(product);
        return product;
    }

    // Gives the same address that build passes on, so a check can tell by comparison that the
    // executor received it.
    CNORVAAdapter *adapter() { return reinterpret_cast<CNORVAAdapter *>(&adapterTag); }

    std::vector<CCommandExecutorSharedPtr> products;

    // The adapter is only handed on, never used: any distinct address does.
    int adapterTag = 0;
    // The order of these three members matters. They are constructed from top to bottom, and the
    // data service takes the journal, while the metadata takes both.
    Journal journal;
    FactoryDataService dataService{journal};
    FactoryMetadata metadata{journal, &dataService};
    // The four flags a factory is constructed with. They start as false, so a test names just
    // those it depends on.
    bool autoMode = false;
    bool quessa = false;
    bool silent = false;
    bool queued = false;
};

// ---- the index table's single products ----

struct Row {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    int index;
    std::vector<std::string> words;
    // A plain function pointer, so the lambdas in the table cannot capture anything and receive
    // the fixture as an argument. The void return is needed too, because an ASSERT inside leaves
    // the function with a bare return.
    void (*check)(const CCommandExecutorSharedPtr &product, FactoryTest &test);
};

// Found by GoogleTest through the argument's type; without it a failing row would be shown as raw
// bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

class SingleProducts : public FactoryTest, public ::testing::WithParamInterface<Row>
{
};

TEST_P(SingleProducts, BuildTheClassWithTheStoredArguments)
{
    // Set for all rows, so those that expect quessaFlag to be true, such as Configure and Stage,
    // prove that the flag is passed on and not just left at its default.
    quessa = true;
    const CCommandExecutorSharedPtr product = build(GetParam().index, GetParam().words, false);
    // The expectations in build let the test go on after a failure, and the checks use the
    // product, so an empty one has to stop here.
    ASSERT_TRUE(product);
    GetParam().check(product, *this);
}

const Row kSingleRows[] = {
    {"Help",
     HelpCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) { as<CHelpCommandExecutor>(p); }},
    {"VersionShortFirst",
     VersionCommandIndex,
     {"Short"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         ASSERT_TRUE(as<CVersionCommandExecutor>(p));
         testsupport::ConsoleCapture console;
         p->execute();
         // The whole output is compared, so the short form is the bare number and a line end. The
         // entry was written "Short", which shows that case is ignored.
         EXPECT_EQ(console.take(), "6.9.0.0\n");
     }},
    {"VersionShortSecondIsTheLongForm",
     VersionCommandIndex,
     {"long", "short"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         testsupport::ConsoleCapture console;
         p->execute();
         // The word "short" stands second here and has no effect: the position decides, not the
         // mere presence.
         EXPECT_NE(console.take().find("Pevra version 6.9.0.0"), std::string::npos);
     }},
    {"ExportConfig",
     ExportConfigCommandIndex,
     {"FILENAME=/tmp/x.dat"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CExportConfigCommandExecutor>(p);
         ASSERT_TRUE(e);
         // A plain export is no backup and keeps the caller's FILENAME as given, unlike the export
         // that SET builds for itself.
         EXPECT_FALSE(e->backup());
         EXPECT_FALSE(e->selfUpdate());
         ASSERT_EQ(e->parameters().size(), 1);
         EXPECT_EQ(e->parameters().first()->getString("parameter_value"), "/tmp/x.dat");
         EXPECT_TRUE(prints(p));
     }},
    {"ClearStagingNeverForTheTaskQueue",
     ClearStagingCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CClearStagingDirectoryCommandExecutor>(p);
         ASSERT_TRUE(e);
         // Cleared when the command runs on its own. The clear executor held by a stage executor
         // has this flag set, as the Stage row checks.
         EXPECT_FALSE(e->firstLink());
         EXPECT_FALSE(e->queuedUpdate());
     }},
    {"IsSelfUpdate",
     IsSelfUpdateCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) { as<CIsSelfUpdateCommandExecutor>(p); }},
    {"ConfigureWithServerSettingsInCapitals",
     ConfigureCommandIndex,
     {"force", "SERVERSettings"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CConfigureCommandExecutor>(p);
         ASSERT_TRUE(e);
         // The word is found in second place and in mixed case, while both entries are still
         // handed on unchanged.
         EXPECT_TRUE(e->serverSettingsRequested());
         EXPECT_TRUE(e->quessaFlag());
         EXPECT_EQ(e->parameters().size(), 2);
         EXPECT_EQ(e->adapter(), t.adapter());
         EXPECT_EQ(e->dataService(), &t.dataService);
     }},
    {"ImportKeys",
     ImportKeysCommandIndex,
     {"FILENAME=k.zip"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CImportKeysCommandExecutor>(p);
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->securityUtility());
         EXPECT_EQ(e->dataService(), &t.dataService);
         EXPECT_EQ(e->parameters().size(), 1);
     }},
    {"ClearZolCreds",
     ClearZolCredsCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) { as<CClearZOLCredsCommandExecutor>(p); }},
    {"AddCertificate",
     AddCertificateCommandIndex,
     {"certificate=c.pem"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CAddCertificateCommandExecutor>(p);
         ASSERT_TRUE(e);
         EXPECT_EQ(e->adapter(), t.adapter());
         EXPECT_EQ(e->parameters().size(), 1);
     }},
    {"ClearCertificate",
     ClearCertificateCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CDeleteCertificateCommandExecutor>(p);
         ASSERT_TRUE(e);
         EXPECT_EQ(e->adapter(), t.adapter());
     }},
    {"AppAccountDelete",
     AppAccountDeleteCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) { as<CDeleteAppAccountCommandExecutor>(p); }},
    {"AppAccountCreateOnlyPassword",
     AppAccountCreateCommandIndex,
     {"-p= s3cret "},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CCreateAppAccountCommandExecutor>(p);
         ASSERT_TRUE(e);
         // A missing user name is accepted and left empty. A missing password is not: then there
         // is no product, as a later test shows.
         EXPECT_EQ(e->userName(), "");
         // The value arrives as " s3cret " and is stored without the outer spaces.
         EXPECT_EQ(e->password(), "s3cret");
     }},
    {"AppAccountCreateLaterEntriesWin",
     AppAccountCreateCommandIndex,
     {"-u=first", "-p=one", "-U= second ", "-P=two"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CCreateAppAccountCommandExecutor>(p);
         ASSERT_TRUE(e);
         // Four entries in a row: "-u=first" is replaced by "-U= second ", trimmed to "second",
         // and "-p=one" by "-P=two". So option names ignore case and a repeated option overwrites
         // the earlier one.
         EXPECT_EQ(e->userName(), "second");
         EXPECT_EQ(e->password(), "two");
     }},
    {"VerifyForceAtAnyPosition",
     VerifyCommandIndex,
     {"other", "FORCE"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CVerifyCommandExecutor>(p);
         ASSERT_TRUE(e);
         // Verify accepts the word at any place. ACTIVATE differs: there it counts in first place,
         // so the two rules must not be merged.
         EXPECT_TRUE(e->force());
         EXPECT_FALSE(e->inChain());
         auto *deregister = as<CDeregisterCommandExecutor>(e->deregisterExecutor());
         ASSERT_TRUE(deregister);
         // The deregister step inside a verify leaves the provider in place; the DEREGISTER
         // command itself removes it.
         EXPECT_FALSE(deregister->removeProvider());
         EXPECT_FALSE(deregister->removeLockFiles());
         // Compares the shared pointers, so two equal but separate managers would fail.
         EXPECT_EQ(deregister->serviceManager(), e->serviceManager());
     }},
    {"StopAndItsServiceManager",
     StopCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CStopCommandExecutor>(p);
         ASSERT_TRUE(e);
         ASSERT_TRUE(as<CZRToolsLinuxServiceManager>(e->serviceManager()));
         EXPECT_EQ(e->serviceManager()->dataService(), &t.dataService);
         EXPECT_EQ(e->adapter(), t.adapter());
     }},
    {"StartTakesTheQueueSyncFlag",
     StartCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CStartCommandExecutor>(p);
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->serviceManager());
         EXPECT_FALSE(e->queueSync());
     }},
    {"RegisterOnItsOwnStart",
     RegisterCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CRegisterCommandExecutor>(p);
         ASSERT_TRUE(e);
         // On its own the register executor neither ignores the mode nor skips the start. Inside a
         // DEPLOY chain both flags are true.
         EXPECT_FALSE(e->ignoreMode());
         EXPECT_FALSE(e->skipStart());
         EXPECT_EQ(e->executablePath(), CCommandExecutorFactory::executablePath());
         // An absolute path does not depend on the directory the program is run from.
         EXPECT_TRUE(e->executablePath().startsWith('/'));
         auto *start = as<CStartCommandExecutor>(e->startExecutor());
         ASSERT_TRUE(start);
         EXPECT_EQ(start->serviceManager(), e->serviceManager());
     }},
    {"Stage",
     StageCommandIndex,
     {},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &t) {
         auto *e = as<CStageCommandExecutor>(p);
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->quessaFlag());
         EXPECT_FALSE(e->queuedUpdate());
         EXPECT_TRUE(e->securityUtility());
         EXPECT_EQ(e->adapter(), t.adapter());
         auto *clear = as<CClearStagingDirectoryCommandExecutor>(e->clearStagingExecutor());
         ASSERT_TRUE(clear);
         // The clearing is a step of the stage here, so the flag is set, in contrast to the
         // stand-alone command.
         EXPECT_TRUE(clear->firstLink());
     }},
    {"Recovery",
     RecoveryCommandIndex,
     {"pevrareturncode=5"},
     [](const CCommandExecutorSharedPtr &p, FactoryTest &) {
         auto *e = as<CRecoverCommandExecutor>(p);
         ASSERT_TRUE(e);
         auto *finish = as<CInstallFinishCommandExecutor>(e->deployFinishExecutor());
         ASSERT_TRUE(finish);
         // The row passes pevrareturncode=5, yet the finish executor holds "1", the same value
         // DEPLOYFINISH falls back to without an entry.
         EXPECT_EQ(finish->returnCode(), "1") << "the recovery never reads its parameters";
         // Tells a finish run by the recovery from one run by the DEPLOYFINISH command, where this
         // flag is true.
         EXPECT_FALSE(finish->finishCommand());
         EXPECT_FALSE(finish->secondFlag());
         EXPECT_FALSE(finish->thirdFlag());
         auto *registerExecutor = as<CRegisterCommandExecutor>(finish->registerExecutor());
         auto *verify = as<CVerifyCommandExecutor>(finish->verifyExecutor());
         // Reports a wrong class through the casts above and stops before either pointer is used.
         ASSERT_TRUE(registerExecutor && verify);
         EXPECT_FALSE(registerExecutor->ignoreMode());
         EXPECT_FALSE(registerExecutor->skipStart());
         EXPECT_FALSE(verify->inChain());
     }},
};

INSTANTIATE_TEST_SUITE_P(Factory, SingleProducts, ::testing::ValuesIn(kSingleRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// ---- indices without a product ----

struct Refusal {
    const char *name;
    int index;
};

void PrintTo(const Refusal &row, std::ostream *out)
{
    *out << row.name;
}

class UnsupportedIndices : public FactoryTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(UnsupportedIndices, ThrowBeforeAnythingIsBuiltOrWritten)
{
    queued = true;
    // The factory is called directly because build expects success. Queued mode and the
    // noautoverify entry are both given so that a factory which looked at them before refusing the
    // index would leave a trace in the journal.
    CCommandExecutorFactory factory(&metadata, adapter(), &dataService, false, false, false, true);
    // The product starts as a real object, not an empty pointer, so that clearing it is noticed as
    // well as replacing it.
    const CCommandExecutorSharedPtr before(new CHelpCommandExecutor(false, false, &metadata));
    CCommandExecutorSharedPtr product = before;
    try {
        factory.createCommandExecutor(GetParam().index, entries({"noautoverify"}), product, false);
        // Reached when the call returns at all, whatever it returned.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Failed to initialize command execution object; unsupported command");
    }
    // After the exception the caller still holds the object it passed in.
    EXPECT_EQ(product, before);
    EXPECT_TRUE(journal.empty());
}

// These indices must throw. That is a stronger refusal than the plain false a known command gives
// when its conditions are not met, which the next test covers.
const Refusal kUnsupported[] = {{"Zero", 0}, {"TwentyFour", 24}, {"ThirtyOne", 31}, {"Negative", -1}};

INSTANTIATE_TEST_SUITE_P(Factory, UnsupportedIndices, ::testing::ValuesIn(kUnsupported),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// Known commands can end without a product: the call returns false, throws nothing and leaves the
// caller's pointer alone. The queued update needs the queued mode, even when a return code is
// given. The account needs a password; "-u=admin" is refused although the mode is on, so the mode
// is not the reason there.
TEST_F(FactoryTest, NoProductForTheQueuedUpdateOutsideItsModeNorAnAccountWithoutPassword)
{
    struct Case {
        int index;
        std::vector<std::string> words;
        bool queuedMode;
    } cases[] = {
        {ZolQueuedUpdateCommandIndex, {}, false},
        {ZolQueuedUpdateCommandIndex, {"pevrareturncode=3"}, false},
        {AppAccountCreateCommandIndex, {"-u=admin"}, true},
        {AppAccountCreateCommandIndex, {}, false},
    };
    for (const Case &c : cases) {
        CCommandExecutorFactory factory(&metadata, adapter(), &dataService, false, false, false, c.queuedMode);
        const CCommandExecutorSharedPtr before(new CHelpCommandExecutor(false, false, &metadata));
        CCommandExecutorSharedPtr product = before;
        EXPECT_FALSE(factory.createCommandExecutor(c.index, entries(c.words), product, false)) << c.index;
        EXPECT_EQ(product, before);
    }
    // The journal gathers over all the cases, so this one check covers the four of them.
    EXPECT_TRUE(journal.empty());
}

TEST_F(FactoryTest, TheQueuedUpdateInItsModeHandsOnTheTrimmedReturnCode)
{
    // Has to precede the build, which hands the flag to the factory's constructor.
    queued = true;
    auto *e = as<CZOLQueuedUpdateExecutor>(build(ZolQueuedUpdateCommandIndex, {"pevrareturncode= 7 "}));
    ASSERT_TRUE(e);
    // The entry's value is " 7 "; the outer spaces are dropped and the code stays a text.
    EXPECT_EQ(e->returnCode(), "7");
    // The executor holds a reboot executor but is not allowed to reboot. Of the commands tested
    // here in queued mode, DEPLOYREBOOT is the one that gets true.
    EXPECT_FALSE(e->rebootAllowed());
    EXPECT_FALSE(e->quessaFlag());
    auto *reboot = as<CRebootCommandExecutor>(e->rebootExecutor());
    ASSERT_TRUE(reboot);
    EXPECT_FALSE(reboot->confirmReboot());
    EXPECT_TRUE(reboot->taskQueueMode());
    EXPECT_TRUE(e->securityUtility());
    auto *clear = as<CClearStagingDirectoryCommandExecutor>(e->clearStagingExecutor());
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->firstLink());
    // The clear executor is told about the queue here, while the stand-alone CLEARSTAGING row
    // expects false.
    EXPECT_TRUE(clear->queuedUpdate());
}

// ---- STATUS by the update mode ----

TEST_F(FactoryTest, StatusFollowsTheQueuedUpdateModeOfTheDataService)
{
    // Covers the range and the neighbours on both sides: 85 and 90 must still give the plain
    // status class. The fixture's queued flag stays false throughout, so the choice follows the
    // data service's answer and not the factory's own flag.
    const struct {
        int mode;
        bool managed;
    } modes[] = {{84, false}, {85, false}, {86, true}, {87, true}, {88, true}, {89, true}, {90, false}};
    for (const auto &m : modes) {
        dataService.updateMode = m.mode;
        const CCommandExecutorSharedPtr product = build(StatusCommandIndex, {"a", "serverSETTINGS"});
        if (m.managed) {
            // A bare cast instead of the helper, so that a failure can name the mode that caused
            // it.
            auto *e = dynamic_cast<CKavalorStatusCommandExecutor *>(product.data());
            ASSERT_NE(e, nullptr) << m.mode;
            EXPECT_TRUE(e->serverSettingsRequested());
        } else {
            auto *e = dynamic_cast<CStatusCommandExecutor *>(product.data());
            ASSERT_NE(e, nullptr) << m.mode;
            EXPECT_TRUE(e->serverSettingsRequested());
            EXPECT_FALSE(e->quessaFlag());
        }
    }
    // Seven builds, seven questions: the mode is asked once for each STATUS and nothing else is
    // read or written. The parentheses matter, since they make seven copies of the text.
    EXPECT_EQ(journal, Journal(7, "interface mode"));
}

TEST_F(FactoryTest, ASilentFactoryHandsSilenceToEveryProduct)
{
    silent = true;
    EXPECT_FALSE(prints(build(StatusCommandIndex)));
    EXPECT_FALSE(prints(build(VersionCommandIndex)));
    EXPECT_FALSE(prints(build(HelpCommandIndex)));
    // The counter-check: with the flag off the same probe is printed, so the silence above comes
    // from the flag and not from the probe.
    silent = false;
    EXPECT_TRUE(prints(build(StatusCommandIndex)));
    // With silent still off, the automatic mode alone is enough to keep a product quiet.
    autoMode = true;
    EXPECT_FALSE(prints(build(VersionCommandIndex))) << "the service's cycle prints nothing either";
}

// ---- DEPLOY ----

TEST_F(FactoryTest, DeployWritesVerifyThroughTheDataServiceAndBuildsTheChainOnOneServiceManager)
{
    quessa = true;
    const CCommandExecutorSharedPtr product = build(DeployCommandIndex);
    // One write and no read, made through the data service with an empty etag. DEPLOYREBOOT and
    // the scheduled deploy write the same field through the metadata interface instead.
    EXPECT_EQ(journal, Journal{"interface set ZRPEVRA.Verify=autoVerify etag=\"\""});
    // This entry keeps the value's capitals and ends in a line break. The local writes log the
    // value in lower case, and some of them without the break, so the texts are not
    // interchangeable.
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry("successfully set verify field to autoVerify\n")});

    auto *install = as<CInstallCommandExecutor>(product);
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->rebootAfterDeploy());
    EXPECT_TRUE(install->quessaFlag());
    EXPECT_EQ(install->dataService(), &dataService);
    auto *stage = as<CStageCommandExecutor>(install->stageExecutor());
    auto *reboot = as<CRebootCommandExecutor>(install->rebootExecutor());
    auto *registerExecutor = as<CRegisterCommandExecutor>(install->registerExecutor());
    auto *verify = as<CVerifyCommandExecutor>(install->verifyExecutor());
    ASSERT_TRUE(stage && reboot && registerExecutor && verify);
    EXPECT_TRUE(stage->quessaFlag());
    EXPECT_FALSE(stage->queuedUpdate());
    // A plain DEPLOY asks before it reboots; DEPLOYREBOOT builds the same chain without the
    // question.
    EXPECT_TRUE(reboot->confirmReboot());
    EXPECT_FALSE(reboot->taskQueueMode());
    EXPECT_TRUE(reboot->activationAllowed());
    // In the chain the register step ignores the mode and skips the start, the reverse of the
    // stand-alone REGISTER.
    EXPECT_TRUE(registerExecutor->ignoreMode());
    EXPECT_TRUE(registerExecutor->skipStart());
    EXPECT_TRUE(verify->inChain());
    EXPECT_FALSE(verify->force());

    // One service manager for the start, stop, register, deregister and
    // verify executors; one security utility for stage and install.
    auto *start = as<CStartCommandExecutor>(registerExecutor->startExecutor());
    // The members are reached through their owners: start from register, deregister from verify,
    // and stop from deregister. Each cast is checked before the next step goes through it.
    auto *deregister = as<CDeregisterCommandExecutor>(verify->deregisterExecutor());
    ASSERT_TRUE(start && deregister);
    auto *stop = as<CStopCommandExecutor>(deregister->stopExecutor());
    ASSERT_TRUE(stop);
    // Held as a shared pointer until the end of the test, so the second build below cannot be
    // given the same address.
    const CZRToolsServiceManagerSharedPtr manager = registerExecutor->serviceManager();
    ASSERT_TRUE(manager);
    for (const CZRToolsServiceManagerSharedPtr &other :
         {start->serviceManager(), verify->serviceManager(), deregister->serviceManager(), stop->serviceManager()})
        EXPECT_EQ(other, manager);
    ASSERT_TRUE(stage->securityUtility());
    EXPECT_EQ(stage->securityUtility(), install->securityUtility());

    // The next call builds everything anew.
    auto *again = as<CInstallCommandExecutor>(build(DeployCommandIndex));
    ASSERT_TRUE(again);
    // The first chain is still alive in the fixture's list, so different addresses do mean
    // different objects.
    EXPECT_NE(again->securityUtility(), install->securityUtility());
    EXPECT_NE(as<CRegisterCommandExecutor>(again->registerExecutor())->serviceManager(), manager);
}

TEST_F(FactoryTest, DeployVerifyValueAndAFailedWriteThatOnlyGoesUnlogged)
{
    // The word is accepted in second place and in any case, and is written in the fixed spelling
    // noAutoVerify. DEPLOYREBOOT heeds it in first place only.
    build(DeployCommandIndex, {"other", "NoAutoVerify"});
    EXPECT_EQ(journal, Journal{"interface set ZRPEVRA.Verify=noAutoVerify etag=\"\""});
    EXPECT_EQ(takeEntries(), std::vector<std::string>{infoEntry("successfully set verify field to noAutoVerify\n")});
    journal.clear();
    // The failed write is attempted all the same and the product is still built. The sole
    // difference is the missing log entry.
    dataService.setResult = 1;
    EXPECT_TRUE(as<CInstallCommandExecutor>(build(DeployCommandIndex)));
    EXPECT_EQ(journal, Journal{"interface set ZRPEVRA.Verify=autoVerify etag=\"\""});
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(FactoryTest, OfflineHighSecurityDeployWritesNothing)
{
    quessa = true;
    // The offline word wins although noautoverify comes before it: neither Verify value is written
    // and nothing is logged.
    auto *e = as<CHighSecurityOfflineDeployCommandExecutor>(
        build(DeployCommandIndex, {"noautoverify", "OfflineHighSecurity"}));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->quessaFlag());
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(FactoryTest, DeployInTheQueuedUpdateModeIsTheTaskQueueExecutor)
{
    queued = true;
    quessa = true;
    auto *e = as<CZOLQueuedUpdateExecutor>(build(DeployCommandIndex));
    ASSERT_TRUE(e);
    // The Verify write happens in queued mode too, although a different executor is built
    // afterwards.
    EXPECT_EQ(journal, Journal{"interface set ZRPEVRA.Verify=autoVerify etag=\"\""});
    EXPECT_FALSE(e->rebootAllowed());
    EXPECT_TRUE(e->quessaFlag());
    // Empty, not "1": the fallback code belongs to DEPLOYFINISH.
    EXPECT_EQ(e->returnCode(), "");
    auto *reboot = as<CRebootCommandExecutor>(e->rebootExecutor());
    ASSERT_TRUE(reboot);
    EXPECT_FALSE(reboot->confirmReboot());
    EXPECT_TRUE(reboot->taskQueueMode());
}

// ---- DEPLOYREBOOT and the scheduled deploy write Verify locally ----

struct VerifyRow {
    const char *name;
    int index;
    std::vector<std::string> words;
    bool queuedMode;
    // The writes expected, in order. Reads do not belong here, because the test filters them out.
    Journal journal;
    // The log entries expected, compared to the last character, so a line break at the end counts.
    std::vector<std::string> entries;
};

void PrintTo(const VerifyRow &row, std::ostream *out)
{
    *out << row.name;
}

class LocalVerifyWrites : public FactoryTest, public ::testing::WithParamInterface<VerifyRow>
{
};

TEST_P(LocalVerifyWrites, WriteOnlyWhatTheirEntriesSay)
{
    queued = GetParam().queuedMode;
    build(GetParam().index, GetParam().words);
    Journal writes;
    // Keeps the writes alone. The scheduled deploy also reads ZRPEVRA.Mode while building, and
    // that "metadata get" line would otherwise spoil the comparison.
    for (const std::string &line : journal)
        if (line.find(" set ") != std::string::npos)
            writes.push_back(line);
    EXPECT_EQ(writes, GetParam().journal);
    EXPECT_EQ(takeEntries(), GetParam().entries);
}

// DEPLOYREBOOT looks at its first entry: none writes autoVerify, noautoverify writes noAutoVerify,
// and another word such as "x" leaves the field alone, even with noautoverify behind it. The
// scheduled deploy writes when it has no entries at all, so there even noautoverify means no
// write. The log text ends in a line break in queued mode and for the scheduled deploy.
const VerifyRow kVerifyRows[] = {
    {"DeployRebootWithoutEntries",
     DeployRebootCommandIndex,
     {},
     false,
     {"metadata set ZRPEVRA.Verify=autoVerify"},
     {infoEntry("successfully set verify field to autoverify")}},
    {"DeployRebootQueuedEndsTheLine",
     DeployRebootCommandIndex,
     {},
     true,
     {"metadata set ZRPEVRA.Verify=autoVerify"},
     {infoEntry("successfully set verify field to autoverify\n")}},
    {"DeployRebootNoAutoVerifyFirst",
     DeployRebootCommandIndex,
     {"NOAUTOVERIFY", "x"},
     false,
     {"metadata set ZRPEVRA.Verify=noAutoVerify"},
     {infoEntry("successfully set verify field to noautoverify")}},
    {"DeployRebootNoAutoVerifySecondLeavesVerify", DeployRebootCommandIndex, {"x", "noautoverify"}, false, {}, {}},
    {"ScheduledDeployWithoutEntries",
     ScheduledStageDeployCommandIndex,
     {},
     false,
     {"metadata set ZRPEVRA.Verify=autoVerify"},
     {infoEntry("successfully set verify field to autoverify\n")}},
    {"ScheduledDeployWithAnyEntry", ScheduledStageDeployCommandIndex, {"noautoverify"}, false, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Factory, LocalVerifyWrites, ::testing::ValuesIn(kVerifyRows),
                         [](const ::testing::TestParamInfo<VerifyRow> &info) { return std::string(info.param.name); });

TEST_F(FactoryTest, AFailedLocalVerifyWriteIsNotLogged)
{
    // Fails the metadata write, the path DEPLOYREBOOT uses; the data service's own result stays 0
    // and has no part in this.
    metadata.setResult = 1;
    EXPECT_TRUE(as<CInstallCommandExecutor>(build(DeployRebootCommandIndex)));
    EXPECT_TRUE(takeEntries().empty());
}

TEST_F(FactoryTest, DeployRebootChainRebootsAfterTheDeployWithoutTheQuessaFlag)
{
    quessa = true;
    auto *install = as<CInstallCommandExecutor>(build(DeployRebootCommandIndex));
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->rebootAfterDeploy());
    // The factory was given true, but this command does not pass it on, neither to the install nor
    // to the stage executor. DEPLOY does.
    EXPECT_FALSE(install->quessaFlag());
    auto *stage = as<CStageCommandExecutor>(install->stageExecutor());
    auto *reboot = as<CRebootCommandExecutor>(install->rebootExecutor());
    ASSERT_TRUE(stage && reboot);
    EXPECT_FALSE(stage->quessaFlag());
    // The command's name already asks for the reboot, so no question is put.
    EXPECT_FALSE(reboot->confirmReboot());
    EXPECT_FALSE(reboot->taskQueueMode());

    // The first chain is finished with; the next build picks up the changed flag.
    queued = true;
    auto *e = as<CZOLQueuedUpdateExecutor>(build(DeployRebootCommandIndex));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->rebootAllowed());
    EXPECT_FALSE(e->quessaFlag());
}

TEST_F(FactoryTest, ScheduledDeployRebootsByTheModeAndSharesItsStageExecutor)
{
    quessa = true;
    // The mode is compared exactly. Of the three spellings, "autodeployreboot" alone turns the
    // reboot on, and "AutoDeployReboot" counts as another mode.
    for (const char *mode : {"autodeployreboot", "autodeploy", "AutoDeployReboot"}) {
        metadata.values["ZRPEVRA.Mode"] = mode;
        // The entry "x" suppresses the Verify write, which leaves the mode reads as the journal's
        // whole content for the check at the end.
        auto *e = as<CScheduleCommandExecutor>(build(ScheduledStageDeployCommandIndex, {"x"}));
        ASSERT_TRUE(e);
        auto *install = as<CInstallCommandExecutor>(e->installExecutor());
        ASSERT_TRUE(install);
        EXPECT_EQ(install->rebootAfterDeploy(), std::string(mode) == "autodeployreboot") << mode;
        // The schedule and its install hold the same stage object, not two of the same kind.
        EXPECT_EQ(install->stageExecutor(), e->stageExecutor());
        EXPECT_TRUE(install->quessaFlag());
        EXPECT_TRUE(e->quessaFlag());
        auto *reboot = as<CRebootCommandExecutor>(install->rebootExecutor());
        ASSERT_TRUE(reboot);
        // Stays true for all three modes, also for the one that reboots, unlike the chain of
        // DEPLOYREBOOT.
        EXPECT_TRUE(reboot->confirmReboot());
    }
    // Three builds with one read each, so the mode is fetched anew for every product and not
    // remembered.
    EXPECT_EQ(journal, Journal(3, "metadata get ZRPEVRA.Mode"));
}

// ---- DEPLOYFINISH ----

TEST_F(FactoryTest, DeployFinishHandsOnTheReturnCodeAndSharesItsChain)
{
    struct {
        std::vector<std::string> words;
        const char *returnCode;
    } cases[] = {{{}, "1"}, {{"pevrareturncode= 3 "}, "3"}, {{"x", "pevrareturncode=3"}, "1"}};
    // The return code is taken from the first entry: " 3 " is trimmed to "3", while without
    // entries, or with the code in second place, the text is "1".
    for (const auto &c : cases) {
        auto *finish = as<CInstallFinishCommandExecutor>(build(DeployFinishCommandIndex, c.words));
        ASSERT_TRUE(finish);
        EXPECT_EQ(finish->returnCode(), c.returnCode);
        EXPECT_TRUE(finish->finishCommand());
        EXPECT_FALSE(finish->secondFlag());
        EXPECT_FALSE(finish->thirdFlag());
        EXPECT_TRUE(as<CRegisterProviderCommandExecutor>(finish->registerProviderExecutor()));
        auto *install = as<CInstallCommandExecutor>(finish->installExecutor());
        ASSERT_TRUE(install);
        EXPECT_TRUE(install->rebootAfterDeploy());
        // The finish and its inner install must hold the same reboot, register and verify objects,
        // so these three comparisons are by pointer.
        EXPECT_EQ(install->rebootExecutor(), finish->rebootExecutor());
        EXPECT_EQ(install->registerExecutor(), finish->registerExecutor());
        EXPECT_EQ(install->verifyExecutor(), finish->verifyExecutor());
        auto *registerExecutor = as<CRegisterCommandExecutor>(finish->registerExecutor());
        ASSERT_TRUE(registerExecutor);
        EXPECT_TRUE(registerExecutor->ignoreMode());
    }
    queued = true;
    auto *e = as<CZOLQueuedUpdateExecutor>(build(DeployFinishCommandIndex, {"pevrareturncode=4"}));
    ASSERT_TRUE(e);
    // The queue's executor gets the code from the same entry, where the DEPLOY command leaves it
    // empty.
    EXPECT_EQ(e->returnCode(), "4");
    EXPECT_FALSE(e->rebootAllowed());
}

// ---- ACTIVATE ----

TEST_F(FactoryTest, ActivateAsksUnlessForcedFirstAndTakesTheTaskQueueVerdictForTheLocalOperator)
{
    // Two separate results for each case. The question is dropped by "force" in first place, in
    // any case; in second place it changes nothing. The activation is refused in the last case
    // alone, where queued mode and the operator's name meet. The same operator outside the queued
    // mode, or another requestor inside it, is allowed.
    struct {
        std::vector<std::string> words;
        bool queuedMode;
        const char *requestor;
        bool confirm;
        bool activationAllowed;
    } cases[] = {
        {{}, false, "OS Administrator", true, true},
        {{"FORCE"}, false, "", false, true},
        {{"x", "force"}, false, "", true, true},
        {{}, true, "ZRQuinsar", true, true},
        // The task queue's check answers no until it is built.
        {{}, true, "os administrator", true, false},
    };
    for (const auto &c : cases) {
        queued = c.queuedMode;
        // Seeded before the build, since the verdict is already stored in the product that build
        // returns.
        metadata.values["ZRPEVRA.OperationRequestor"] = c.requestor;
        auto *reboot = as<CRebootCommandExecutor>(build(ActivateCommandIndex, c.words));
        ASSERT_TRUE(reboot);
        EXPECT_EQ(reboot->confirmReboot(), c.confirm) << c.requestor;
        EXPECT_EQ(reboot->taskQueueMode(), c.queuedMode);
        EXPECT_EQ(reboot->activationAllowed(), c.activationAllowed) << c.requestor;
    }
}

// ---- SET and the imports ----

TEST_F(FactoryTest, SetHoldsRegisterDeregisterAndTheBackupOnOneServiceManager)
{
    CGlobal::setLogDirectory();
    auto *set = as<CSetCommandExecutor>(build(SetCommandIndex, {"mode=autostage"}));
    ASSERT_TRUE(set);
    // False for the command itself; the SET executor inside an import has it set, as checked
    // further down.
    EXPECT_FALSE(set->insideImport());
    EXPECT_EQ(set->parameters().size(), 1);
    EXPECT_EQ(set->executablePath(), CCommandExecutorFactory::executablePath());
    auto *registerExecutor = as<CRegisterCommandExecutor>(set->registerExecutor());
    auto *deregister = as<CDeregisterCommandExecutor>(set->deregisterExecutor());
    auto *backup = as<CExportConfigCommandExecutor>(set->backupExportExecutor());
    ASSERT_TRUE(registerExecutor && deregister && backup);
    EXPECT_FALSE(registerExecutor->ignoreMode());
    EXPECT_FALSE(deregister->removeProvider());
    // Register and deregister are two halves of one SET, and both must work on the same service
    // manager.
    EXPECT_EQ(registerExecutor->serviceManager(), deregister->serviceManager());
    EXPECT_TRUE(backup->backup());
    EXPECT_FALSE(backup->selfUpdate());
    ASSERT_EQ(backup->parameters().size(), 1);
    // The backup's file is chosen by the factory and not taken from the command's own entry,
    // mode=autostage.
    EXPECT_EQ(backup->parameters().first()->getString("parameter_value"), "/opt/pevra/vital/backup_cfg.dat");

    auto *import =
        as<CImportConfigCommandExecutor>(build(ImportConfigCommandIndex, {"FILENAME=a", "ImportEverything"}));
    ASSERT_TRUE(import);
    // The word stands after the file name and is still found; the import built without it shows
    // that the default is off.
    EXPECT_TRUE(import->importEverything());
    auto *inner = as<CSetCommandExecutor>(import->setExecutor());
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->insideImport());
    auto *plain = as<CImportConfigCommandExecutor>(build(ImportConfigCommandIndex, {"FILENAME=a"}));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->importEverything());
}

TEST_F(FactoryTest, ImportFromRovanIsSilentThroughout)
{
    CGlobal::setLogDirectory();
    const CCommandExecutorSharedPtr product = build(ImportConfigFromRovanCommandIndex, {"x"});
    auto *import = as<CImportConfigFromROVANCommandExecutor>(product);
    ASSERT_TRUE(import);
    auto *set = as<CSetCommandExecutor>(import->setExecutor());
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->insideImport());
    auto *registerExecutor = as<CRegisterCommandExecutor>(set->registerExecutor());
    auto *deregister = as<CDeregisterCommandExecutor>(set->deregisterExecutor());
    ASSERT_TRUE(registerExecutor && deregister);
    // The fixture's silent flag is false, so the silence comes from this command. The list goes
    // down to the start and stop executors inside register and deregister, because one talking
    // member at any depth would break it.
    for (const CCommandExecutorSharedPtr &member :
         {product, import->setExecutor(), set->registerExecutor(), set->deregisterExecutor(),
          set->backupExportExecutor(), registerExecutor->startExecutor(), deregister->stopExecutor()})
        EXPECT_FALSE(prints(member));
}

TEST_F(FactoryTest, DeregisterRemovesTheProviderAndTheLockFilesOnlyForTheInstaller)
{
    // Both values are tried: the provider is removed either way, and the lock files follow the
    // installer flag.
    for (bool installer : {false, true}) {
        auto *e = as<CDeregisterCommandExecutor>(build(DeregisterCommandIndex, {}, installer));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->removeProvider());
        EXPECT_EQ(e->removeLockFiles(), installer);
        auto *stop = as<CStopCommandExecutor>(e->stopExecutor());
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->serviceManager(), e->serviceManager());
    }
}

// ---- the settings backup ----

TEST_F(FactoryTest, BackupExportsGoToTheVitalFileOrIntoTheLogDirectory)
{
    // Must come first, as the paths expected below are built on the log directory.
    CGlobal::setLogDirectory();
    // The exact name backup_cfg.dat goes to the vital directory. Other names, including the same
    // one in capitals, are appended to the log directory as they are, so
    // "../config/backup_cfg_installing.dat" keeps its dots and leads out of tmp again.
    const struct {
        const char *fileName;
        const char *path;
    } cases[] = {
        {"backup_cfg.dat", "/opt/pevra/vital/backup_cfg.dat"},
        {"BACKUP_CFG.DAT", "/opt/pevra/tmp/BACKUP_CFG.DAT"},
        {"backup_cfg_selfupdate.dat", "/opt/pevra/tmp/backup_cfg_selfupdate.dat"},
        {"../config/backup_cfg_installing.dat", "/opt/pevra/tmp/../config/backup_cfg_installing.dat"},
    };
    for (const auto &c : cases) {
        // The self-update flag is stored but must not change the path, so each name is tried with
        // both values.
        for (bool selfUpdate : {false, true}) {
            // Called directly and not through the factory, so the result is owned by this pointer
            // and ends with the loop's pass.
            const QSharedPointer<CExportConfigCommandExecutor> e =
                CExportConfigCommandExecutor::createBackupExportExecutor(false, true, c.fileName, &metadata, selfUpdate);
            ASSERT_TRUE(e);
            EXPECT_TRUE(e->backup());
            EXPECT_EQ(e->selfUpdate(), selfUpdate);
            ASSERT_EQ(e->parameters().size(), 1);
            EXPECT_EQ(e->parameters().first()->getString("parameter_name"), "FILENAME");
            EXPECT_EQ(e->parameters().first()->getString("parameter_value"), c.path);
            EXPECT_FALSE(prints(e));
        }
    }
}

// ---- the service manager's null check ----

TEST(ServiceManagerExecutors, RefuseANullServiceManager)
{
    // Default-constructed, hence null. The executor pointer beside it is null as well, yet the
    // message expected from register and deregister names the service manager.
    const CZRToolsServiceManagerSharedPtr none;
    const CCommandExecutorSharedPtr other;
    const char *expected = "Uninitialized pointer of type CZRToolsServiceManagerSharedPtr";
    // Wrapped in functions so that each constructor runs inside the try block below. Constructing
    // them in the list itself would throw before the loop began.
    const std::vector<std::function<void()>> constructions = {
        [&] { CStartCommandExecutor(false, false, none, nullptr, nullptr, false); },
        [&] { CStopCommandExecutor(false, false, none, nullptr, nullptr); },
        [&] { CRegisterCommandExecutor(false, false, none, other, QString(), nullptr, false, false); },
        [&] { CDeregisterCommandExecutor(false, false, none, other, nullptr, nullptr, false, false); },
    };
    for (const auto &construct : constructions) {
        try {
            construct();
            // A constructor that accepts the null pointer gets here and fails the test; the loop
            // still goes on to the remaining classes.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), expected);
        }
    }
}

} // namespace
