// The import of public keys from a key directory (archives and key files)
// and the GPG key file that records the accepted key packages, with real
// gpg keys, tar archives and a private rpm database.
#include "signingkeys.h"

#include "engine/securityutilitylinux.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace signingkeys;

namespace {

// The trusted key-package names: placeholders no test key has.
const QStringList kTrusted = {
    QStringLiteral("gpg-pubkey-0000000a-00000001"), QStringLiteral("gpg-pubkey-0000000b-00000002"),
    QStringLiteral("gpg-pubkey-0000000c-00000003"), QStringLiteral("gpg-pubkey-0000000d-00000004")};
// Joining puts semicolons only between the names, so one more is added: in the key file each
// record, the last included, ends with a semicolon.
const QString kTrustedRecords = kTrusted.join(QLatin1Char(';')) + QLatin1Char(';');

// Sets up a private root with two directories: key files and archives to import go into one, and
// the files to be packed into the other. Both paths contain a blank, so every import also has to
// cope with one in the path.
class KeyDirectoryFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(keyDirectory));
        ASSERT_TRUE(QDir().mkpath(sources));
    }

    QString gpgFile() const { return root.real(QStringLiteral("/opt/pevra/.GPGimportkeys")); }
    // This is true for a directory at that path as well, so a test that puts one there has to ask
    // for a regular file instead.
    bool gpgFileExists() const { return QFileInfo::exists(gpgFile()); }
    QString gpgFileText() const { return QString::fromLatin1(testsupport::readAll(gpgFile())); }
    bool writeGpgFile(const QString &text) const { return writeBytes(gpgFile(), text.toLatin1()); }

    // A key's public key file in the key directory (or below it).
    bool keyFile(int key, const QString &name) const { return ring.exportTo(ring.key(key), keyDirectory + QLatin1Char('/') + name); }
    // A gzip-compressed tar archive in the key directory holding the keys'
    // files under these member names.
    bool archive(const QString &name, const std::vector<std::pair<int, QString>> &members) const
    {
        // The keys are exported to `sources` and not to the key directory, so they can reach the
        // latter only by being unpacked. A member name with a subdirectory needs that directory to
        // exist under `sources` beforehand.
        QStringList names;
        for (const auto &member : members) {
            if (!ring.exportTo(ring.key(member.first), sources + QLatin1Char('/') + member.second))
                return false;
            names << member.second;
        }
        // tar runs inside `sources`, so the archive stores the member names as given, without the
        // path leading to them. The archive itself is named by its full path for the same reason.
        return runTool(QStringLiteral("tar"), QStringList{QStringLiteral("-czf"), keyDirectory + QLatin1Char('/') + name} + names, sources).exitCode == 0;
    }

    // Reads the log anew at each call, so a later call returns the entries of all earlier imports
    // in the test too.
    std::vector<LogEntry> log() const { return logEntries(root.mainLog()); }

    // `keyDirectory` and `sources` are initialised from `root`, and members are initialised in the
    // order of declaration, so `root` has to stay ahead of them.
    BlankRoot root;
    KeyRing ring;
    // The lists run in parallel: the first id, the first package name and the first file name all
    // belong to 0000000a. The package names must be those of `kTrusted`, which the expected
    // results are built from.
    TrustedKeys trusted{QStringList{QStringLiteral("0000000a"), QStringLiteral("0000000b"), QStringLiteral("0000000c"), QStringLiteral("0000000d")},
                        kTrusted,
                        QStringList{QStringLiteral("0000000a.pub"), QStringLiteral("0000000b.pub"), QStringLiteral("0000000c.pub"), QStringLiteral("0000000d.pub")},
                        QString()};
    QString keyDirectory = root.real(QStringLiteral("/key dir"));
    QString sources = root.real(QStringLiteral("/archive sources"));
};

class KeyArchiveImport : public KeyDirectoryFixture
{
protected:
    void SetUp() override
    {
        KeyDirectoryFixture::SetUp();
        ASSERT_TRUE(ring.generate(2));
    }
};

// Three steps build on each other: the first import records both keys, reading the list adds the
// trusted names to the file, and the second import finds both keys recorded and drops them.
TEST_F(KeyArchiveImport, ArchiveOfTwoKeysIsImportedRecordedAndPrunedOnTheNextRun)
{
    // In listing order: by name, letter case ignored.
    std::vector<Key> keys{ring.key(0), ring.key(1)};
    // Generated keys have no predictable ids, so sorting them here gives an expected order that
    // holds whichever key was made first.
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.signerId < b.signerId; });
    // `archive` takes positions in the key ring, not sorted ones. If ring key 1 sorts first,
    // `first` is 1 and the other member is 1 - 1 = 0.
    const int first = keys[0].longId == ring.key(0).longId ? 0 : 1;
    ASSERT_TRUE(archive(QStringLiteral("keys.tar.gz"), {{first, keys[0].keyFileName()}, {1 - first, keys[1].keyFileName()}}));
    const QString before = QDir::currentPath();

    CSecurityUtilityLinux security;
    EXPECT_EQ(security.importPublicKeysFromArchive(keyDirectory), 0);
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(inOrder(log(), {
        entry("INFO", QStringLiteral("Successfully unzipped the keys.tar.gz file")),
        entry("INFO", QStringLiteral("Reading Contents from GPG file:.GPGimportkeys failed")),
        entry("INFO", QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using updated public keys.").arg(keys[0].keyFileName())),
        entry("INFO", QStringLiteral("Successfully written key=[%1] into GPG key file").arg(keys[0].packageName())),
        entry("INFO", QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using updated public keys.").arg(keys[1].keyFileName())),
        entry("INFO", QStringLiteral("Successfully written key=[%1] into GPG key file").arg(keys[1].packageName())),
    }));
    // Before the list is read, the file holds just the two imported keys and no trusted names.
    EXPECT_EQ(gpgFileText(), keys[0].packageName() + QLatin1Char(';') + keys[1].packageName() + QLatin1Char(';'));
    EXPECT_EQ(ring.installedKeyPackages(), (QStringList{keys[0].packageName(), keys[1].packageName()}));
    EXPECT_EQ(testsupport::readAll(keyDirectory + QStringLiteral("/outfile.txt")),
              (keys[0].keyFileName() + QLatin1Char('\n') + keys[1].keyFileName() + QLatin1Char('\n')).toLatin1())
        << "tar's listing of the archive unpacked last";

    // The file's two records end in semicolons, so splitting gives a third, empty part, and the
    // missing trusted names follow it. The call also writes those names to the file, as the next
    // check shows.
    EXPECT_EQ(security.getGpgKeyImportedList(),
              QStringList({keys[0].packageName(), keys[1].packageName(), QString()}) + kTrusted);
    EXPECT_EQ(gpgFileText(), keys[0].packageName() + QLatin1Char(';') + keys[1].packageName() + QLatin1Char(';') + kTrustedRecords);

    // Finding nothing new still counts as success. The archive is unpacked again, since the keys
    // are compared only after that.
    EXPECT_EQ(security.importPublicKeysFromArchive(keyDirectory), 0);
    EXPECT_EQ(QDir::currentPath(), before);
    const std::vector<LogEntry> entries = log();
    EXPECT_TRUE(inOrder(entries, {
        entry("INFO", QStringLiteral("Successfully unzipped the keys.tar.gz file")),
        entry("INFO", QStringLiteral("Removed the key=[%1] from the list").arg(keys[0].keyFileName())),
        entry("INFO", QStringLiteral("Removed the key=[%1] from the list").arg(keys[1].keyFileName())),
        entry("WARN", QStringLiteral("Found no new keys to import from the input set of public keys")),
    }));
    // The log covers both runs, so two import entries, one per key, must both come from the first.
    // The two unpacking entries below are one per run.
    EXPECT_EQ(countOf(entries, entry("INFO", QStringLiteral("Import of public key=*"))), 2) << "no import on the second run";
    EXPECT_EQ(countOf(entries, entry("INFO", QStringLiteral("Successfully unzipped the keys.tar.gz file"))), 2);
}

// `LayoutCase` holds a function taking this class, while the class takes `LayoutCase` as its
// parameter type, so one of them has to be declared ahead.
class KeyDirectoryLayout;

// The archive holds the member "../escaped.pub". Unpacked in "/key dir", that name would point to
// "/escaped.pub" in the private root, which is where the test looks for it.
TEST_F(KeyArchiveImport, ArchiveMembersNeverLandOutsideTheKeyDirectory)
{
    ASSERT_TRUE(QDir().mkpath(sources + QStringLiteral("/sub")));
    ASSERT_TRUE(ring.exportTo(ring.key(0), sources + QStringLiteral("/escaped.pub")));
    // -P makes tar store the leading "../" where it would otherwise strip it. tar runs in
    // sources/sub so that the name leads to the file exported one level above.
    ASSERT_EQ(runTool(QStringLiteral("tar"), {QStringLiteral("-czPf"), keyDirectory + QStringLiteral("/keys.tar.gz"), QStringLiteral("../escaped.pub")},
                      sources + QStringLiteral("/sub")).exitCode, 0);

    CSecurityUtilityLinux security;
    // The archive is refused and the directory has no other key file, so there is nothing to
    // import and the result is 1.
    EXPECT_EQ(security.importPublicKeysFromArchive(keyDirectory), 1);
    EXPECT_FALSE(QFileInfo::exists(root.real(QStringLiteral("/escaped.pub"))));
    EXPECT_TRUE(inOrder(log(), {
        entry("ERROR", QStringLiteral("Failed to open the TAR file to access the public keys. Verification of components might fail.")),
        entry("WARN", QStringLiteral("No Keys to import. Verification of components might have a problem.")),
    }));
}

// Key files come out of archives whose member names nobody checked: a name
// that reads like an rpm option ("--eval" expands "%(...)", which runs a
// command) must still reach rpm as a file.
TEST_F(KeyArchiveImport, AKeyFileNamedLikeAnOptionIsImportedAsAFile)
{
    // If rpm expanded the name, the command in it would create a file called "pwned", which makes
    // the expansion visible.
    const QString name = QStringLiteral("--eval=%(touch pwned).pub");
    // "./" keeps tar from reading the member name as an option of its own.
    ASSERT_TRUE(archive(QStringLiteral("keys.tar.gz"), {{0, QStringLiteral("./") + name}}));
    const QString before = QDir::currentPath();

    CSecurityUtilityLinux security;
    EXPECT_EQ(security.importPublicKeysFromArchive(keyDirectory), 0);
    // The command would use a relative name, so the file could turn up in whichever directory was
    // current. Hence the key directory, the starting directory and the root are all searched.
    EXPECT_TRUE(noFileNamed(QStringLiteral("pwned"), {keyDirectory, before, root.real(QString())}))
        << "a key file name ran as a command";
    EXPECT_TRUE(inOrder(log(), {
        entry("INFO", QStringLiteral("Successfully unzipped the keys.tar.gz file")),
        entry("INFO", QStringLiteral("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using updated public keys.").arg(name)),
    }));
    // The package must really be in the rpm database, so the success entry in the log is not the
    // only evidence.
    EXPECT_EQ(ring.installedKeyPackages(), QStringList{ring.key(0).packageName()});
}

struct LayoutCase
{
    const char *name;
    // Runs on the fixture once its directories and keys exist. The lambdas in the table capture
    // nothing, which lets them convert to this plain function pointer.
    void (*prepare)(KeyDirectoryLayout &directory);
    int result;
    // Keys are generated for each test, so the table cannot hold their ids and uses placeholders
    // that `expand` fills in.
    std::vector<Logged> logged; // <k1> <k2> signer ids, <p1> <p2> key packages
    std::vector<Logged> notLogged;
    const char *gpgFile;        // expected content (<trusted>: the four trusted records), or null: no file
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class KeyDirectoryLayout : public KeyDirectoryFixture, public ::testing::WithParamInterface<LayoutCase>
{
public:
    void SetUp() override
    {
        KeyDirectoryFixture::SetUp();
        ASSERT_TRUE(ring.generate(2));
    }
    // Placeholders count from 1 and ring positions from 0, so <k1> and <p1> both belong to ring
    // key 0. Each replacement changes the string in place, and a text without placeholders comes
    // back as it was.
    QString expand(const char *text) const
    {
        QString expanded = QString::fromUtf8(text);
        for (int i = 0; i < 2; ++i) {
            expanded.replace(QStringLiteral("<k%1>").arg(i + 1), ring.key(i).signerId);
            expanded.replace(QStringLiteral("<p%1>").arg(i + 1), ring.key(i).packageName());
        }
        return expanded.replace(QStringLiteral("<trusted>"), kTrustedRecords);
    }
    // Puts the key straight into the rpm database without the import, so the key file gets no
    // record of it.
    bool install(int key) const { return ring.install(ring.key(key)); }
    bool plainFile(const QString &name, const QByteArray &content) const { return writeBytes(keyDirectory + QLatin1Char('/') + name, content); }
    // A directory where the key file belongs can be neither read nor written as a file, which
    // makes both steps fail while the import itself can go on.
    bool gpgFileAsDirectory() const { return QDir().mkpath(gpgFile()); }
    QString own(int key) const { return ring.key(key).keyFileName(); }
};

// The result is 0 as soon as one key is imported, whatever happens to other files or to the
// record, and 1 when none is. `logged` gives the wanted entries in order.
const LayoutCase kLayouts[] = {
    {"OnlyKeyFiles",
     [](KeyDirectoryLayout &d) { ASSERT_TRUE(d.keyFile(0, d.own(0))); },
     0,
     {{"INFO", "No collection of public keys found. Trying to update all individual keys available in the location."},
      {"INFO", "Import of public key=[<k1>.pub] has succeeded. Can proceed onto RPM verification using updated public keys."},
      {"INFO", "Successfully written key=[<p1>] into GPG key file"}},
     {},
     "<p1>;"},
    {"ArchiveKeepingItsKeysInASubDirectory",
     [](KeyDirectoryLayout &d) {
       // The directory must exist before `archive` exports the key into it.
       ASSERT_TRUE(QDir().mkpath(d.sources + QStringLiteral("/sub")));
       // The archive unpacks without error, but the key ends up in a subdirectory of the key
       // directory and is not picked up from there, so the result is 1 and no record is written.
       ASSERT_TRUE(d.archive(QStringLiteral("keys.tar.gz"), {{0, QStringLiteral("sub/") + d.own(0)}})); },
     1,
     {{"INFO", "Successfully unzipped the keys.tar.gz file"},
      {"WARN", "No Keys to import. Verification of components might have a problem."}},
     {},
     nullptr},
    {"DamagedArchiveBesideAKeyFile",
     [](KeyDirectoryLayout &d) {
       // The ending makes the import treat this file as an archive. Its failure is logged, but the
       // key file beside it is still imported.
       ASSERT_TRUE(d.plainFile(QStringLiteral("damaged.tar.gz"), "not an archive at all"));
       ASSERT_TRUE(d.keyFile(0, d.own(0))); },
     0,
     {{"ERROR", "Failed to open the TAR file to access the public keys. Verification of components might fail."},
      {"INFO", "Import of public key=[<k1>.pub] has succeeded. Can proceed onto RPM verification using updated public keys."}},
     {},
     "<p1>;"},
    {"UpperCaseEndingStaysInTheQueryPattern",
     [](KeyDirectoryLayout &d) {
       // The package query is built from the file name in lower case with the ending left on,
       // "k.pub", which matches no package, so grep reports failure. The key is imported all the
       // same, but without a package name no record is added.
       ASSERT_TRUE(d.keyFile(0, QStringLiteral("K.PUB")));
       // With a record file present the query runs before the import as well as after it, which is
       // why the same error is expected twice.
       ASSERT_TRUE(d.writeGpgFile(QStringLiteral("gpg-pubkey-00000bad-00000000;"))); },
     0,
     {{"ERROR", "The command [rpm -qa | grep -e k.pub] did not run correctly."},
      {"INFO", "Import of public key=[K.PUB] has succeeded. Can proceed onto RPM verification using updated public keys."},
      {"ERROR", "The command [rpm -qa | grep -e k.pub] did not run correctly."}},
     {},
     "gpg-pubkey-00000bad-00000000;<trusted>"},
    {"KeyFileThatDoesNotImport",
     [](KeyDirectoryLayout &d) { ASSERT_TRUE(d.plainFile(QStringLiteral("bad.pub"), "no key\n")); },
     1,
     {{"WARN", "Failed to import the public key=[bad.pub]. Verification of components might have a problem."}},
     {{"INFO", "Import of public key=*"}},
     nullptr},
    {"OneOfTwoImportsSucceeds",
     [](KeyDirectoryLayout &d) {
       // The leading 0 and 1 fix the order, so the bad file comes first and must not stop the good
       // one from being tried.
       ASSERT_TRUE(d.plainFile(QStringLiteral("0bad.pub"), "no key\n"));
       // The added 1 also enters the package query. No package name contains that text, so the key
       // is imported but not recorded.
       ASSERT_TRUE(d.keyFile(0, QStringLiteral("1") + d.own(0))); },
     0,
     {{"WARN", "Failed to import the public key=[0bad.pub]. Verification of components might have a problem."},
      {"INFO", "Import of public key=[1<k1>.pub] has succeeded. Can proceed onto RPM verification using updated public keys."}},
     {},
     nullptr},
    {"EmptyDirectory",
     [](KeyDirectoryLayout &) {},
     1,
     {{"INFO", "No collection of public keys found. Trying to update all individual keys available in the location."},
      {"WARN", "No Keys to import. Verification of components might have a problem."}},
     {},
     nullptr},
    {"InstalledButNotRecordedIsImportedAgain",
     [](KeyDirectoryLayout &d) {
       // The key is in the rpm database but missing from the records below, and being installed
       // alone must not get it dropped from the list.
       ASSERT_TRUE(d.install(0));
       ASSERT_TRUE(d.keyFile(0, d.own(0)));
       // Starting from this one record, reading the list appends the trusted names and the import
       // then appends the key, which gives the expected order: old record, trusted names, <p1>.
       ASSERT_TRUE(d.writeGpgFile(QStringLiteral("gpg-pubkey-00000bad-00000000;"))); },
     0,
     {{"INFO", "Import of public key=[<k1>.pub] has succeeded. Can proceed onto RPM verification using updated public keys."},
      {"INFO", "Successfully written key=[<p1>] into GPG key file"}},
     {{"INFO", "Removed the key=*"}},
     "gpg-pubkey-00000bad-00000000;<trusted><p1>;"},
    {"QueryMatchingTwoPackagesRecordsBoth",
     [](KeyDirectoryLayout &d) {
       // The file below is called gpg-pubkey.pub, so the query looks for "gpg-pubkey", which every
       // key package name contains. With both keys installed it returns two names, and they are
       // written as a single record with one semicolon.
       ASSERT_TRUE(d.install(0));
       ASSERT_TRUE(d.install(1));
       ASSERT_TRUE(d.keyFile(0, QStringLiteral("gpg-pubkey.pub"))); },
     0,
     {{"INFO", "Successfully written key=[<p1> <p2>] into GPG key file"}},
     {},
     "<p1> <p2>;"},
    {"RecordThatCannotBeWritten",
     [](KeyDirectoryLayout &d) {
       // The key is imported, so the result stays 0 although its record cannot be written.
       ASSERT_TRUE(d.gpgFileAsDirectory());
       ASSERT_TRUE(d.keyFile(0, d.own(0))); },
     0,
     {{"INFO", "Reading Contents from GPG file:.GPGimportkeys failed"},
      {"WARN", "Failed to write the key=[<p1>] into GPG key file"}},
     {},
     nullptr},
};

TEST_P(KeyDirectoryLayout, Outcome)
{
    const LayoutCase &c = GetParam();
    c.prepare(*this);
    // A failed ASSERT inside the lambda leaves only the lambda, so the test has to stop here
    // itself and not go on with a half-prepared directory.
    if (HasFatalFailure())
        return;
    const QString before = QDir::currentPath();
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.importPublicKeysFromArchive(keyDirectory), c.result);
    EXPECT_EQ(QDir::currentPath(), before);

    const std::vector<LogEntry> entries = log();
    std::vector<LogEntry> wanted;
    for (const Logged &l : c.logged)
        wanted.push_back(entry(l.tag, expand(l.message)));
    // The placeholders are filled in before the comparison, so the wanted entries carry the ids of
    // this test's keys.
    EXPECT_TRUE(inOrder(entries, wanted));
    for (const Logged &l : c.notLogged)
        EXPECT_EQ(countOf(entries, entry(l.tag, expand(l.message))), 0) << l.message;
    if (c.gpgFile) {
        EXPECT_EQ(gpgFileText(), expand(c.gpgFile));
    } else if (QFileInfo(gpgFile()).isFile()) {
        // Reached only for a regular file. The directory planted by RecordThatCannotBeWritten is
        // therefore no failure, and the unexpected content is printed to help find its source.
        ADD_FAILURE() << "no GPG key file expected, found: " << gpgFileText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyDirectoryLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// `list` is what the call must return and `fileAfter` what it must leave on disk, since reading
// the list can also extend the file.
struct RecordsCase
{
    const char *name;
    const char *file; // null: no GPG key file
    QStringList list;
    const char *fileAfter;
};

void PrintTo(const RecordsCase &c, std::ostream *os)
{
    *os << c.name;
}

class GpgKeyFileReading : public KeyDirectoryFixture, public ::testing::WithParamInterface<RecordsCase>
{
};

// Take the third case: "gpg-pubkey-0000000b-00000002;x;" splits into the b name, "x" and an empty
// part. Of the trusted names only b is there, so a, c and d are appended to both list and file. An
// empty file still splits into one empty part, unlike a missing file, which gives an empty list
// and is not created.
const RecordsCase kRecords[] = {
    {"NoFileGivesNothingAndCreatesNothing", nullptr, {}, nullptr},
    {"RecordsKeepTheirEmptyLastPart", "gpg-pubkey-11111111-22222222;",
     QStringList{QStringLiteral("gpg-pubkey-11111111-22222222"), QString()} + kTrusted,
     "gpg-pubkey-11111111-22222222;<trusted>"},
    {"OnlyMissingTrustedNamesAreAdded", "gpg-pubkey-0000000b-00000002;x;",
     QStringList{kTrusted[1], QStringLiteral("x"), QString(), kTrusted[0], kTrusted[2], kTrusted[3]},
     "gpg-pubkey-0000000b-00000002;x;gpg-pubkey-0000000a-00000001;gpg-pubkey-0000000c-00000003;gpg-pubkey-0000000d-00000004;"},
    {"TrustedNamesCompareLetterCaseIncluded", "GPG-PUBKEY-0000000A-00000001;",
     QStringList{QStringLiteral("GPG-PUBKEY-0000000A-00000001"), QString()} + kTrusted,
     "GPG-PUBKEY-0000000A-00000001;<trusted>"},
    {"EmptyFileStillGetsTheTrustedNames", "", QStringList{QString()} + kTrusted, "<trusted>"},
};

TEST_P(GpgKeyFileReading, ListAndFile)
{
    const RecordsCase &c = GetParam();
    if (c.file) {
        ASSERT_TRUE(writeGpgFile(QString::fromLatin1(c.file)));
    }
    CSecurityUtilityLinux security;
    // The call comes before the file checks because it is what adds the missing trusted names to
    // the file.
    EXPECT_EQ(security.getGpgKeyImportedList(), c.list);
    if (c.fileAfter)
        EXPECT_EQ(gpgFileText(), QString::fromLatin1(c.fileAfter).replace(QStringLiteral("<trusted>"), kTrustedRecords));
    else
        EXPECT_FALSE(gpgFileExists());
    // The failed read is logged exactly once when there is no file, and not at all for an empty
    // one, which counts as readable.
    EXPECT_EQ(countOf(log(), entry("INFO", QStringLiteral("Reading Contents from GPG file:.GPGimportkeys failed"))), c.file ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, GpgKeyFileReading, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<RecordsCase> &info) { return std::string(info.param.name); });

} // namespace
