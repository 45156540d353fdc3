// The checks of staged packages with real rpm, gpg, grep and sha512sum: rpm
// packages from rpmbuild, signed with rpmsign or not, SCEXE packages with
// checksum lists, and single package files.
#include "signingkeys.h"

#include "engine/securityutilitylinux.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace signingkeys;

namespace {

const char *const kChecksumList = "rovanUnsignedComponents.sha512";
const char *const kHostileName = "a b'$(touch pwned)%(touch pwned).rpm";

// Key 1 is trusted (the first of the four trusted keys), key 2 is not.
class PackageFixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(staging));
        if (!withKeys)
            return;
        ASSERT_TRUE(ring.generate(2));
        trusted = std::make_unique<TrustedKeys>(
            QStringList{ring.key(0).signerId, QStringLiteral("0000000b"), QStringLiteral("0000000c"), QStringLiteral("0000000d")},
            QStringList{ring.key(0).packageName(), QStringLiteral("gpg-pubkey-0000000b-00000002"),
                        QStringLiteral("gpg-pubkey-0000000c-00000003"), QStringLiteral("gpg-pubkey-0000000d-00000004")},
            QStringList{ring.key(0).keyFileName(), QStringLiteral("0000000b.pub"), QStringLiteral("0000000c.pub"), QStringLiteral("0000000d.pub")},
            QString());
    }

    QString path(const QString &name) const { return staging + QLatin1Char('/') + name; }
    void signedRpm(const QString &name, int key) { ASSERT_TRUE(ring.signedCopy(ring.key(key), path(name))); }
    void unsignedRpm(const QString &name) { ASSERT_TRUE(ring.unsignedCopy(path(name))); }
    void damagedRpm(const QString &name) { ASSERT_TRUE(ring.damagedCopy(ring.key(0), path(name))); }
    void file(const QString &name, const QByteArray &content) const { ASSERT_TRUE(writeBytes(path(name), content)); }
    // A checksum list of these files as they are now, made by sha512sum.
    void checksumList(const QString &listName, const QStringList &names) const
    {
        const ToolResult sums = runTool(QStringLiteral("sha512sum"), names, staging);
        ASSERT_EQ(sums.exitCode, 0) << sums.output.toStdString();
        file(listName, sums.output);
    }
    void install(int key) const { ASSERT_TRUE(ring.install(ring.key(key))); }
    void record(int key) const
    {
        ASSERT_TRUE(writeBytes(root.real(QStringLiteral("/opt/pevra/.GPGimportkeys")), (ring.key(key).packageName() + QLatin1Char(';')).toLatin1()));
    }

    QString expand(const char *text) const
    {
        QString expanded = QString::fromUtf8(text);
        return expanded.replace(QStringLiteral("<pkg>"), path(QStringLiteral("x.rpm"))).replace(QStringLiteral("<staging>"), staging);
    }
    ::testing::AssertionResult loggedInOrder(const std::vector<Logged> &logged) const
    {
        std::vector<LogEntry> wanted;
        for (const Logged &l : logged)
            wanted.push_back(entry(l.tag, expand(l.message)));
        return inOrder(logEntries(root.mainLog()), wanted);
    }
    int loggedCount(const Logged &l) const { return countOf(logEntries(root.mainLog()), entry(l.tag, expand(l.message))); }

    BlankRoot root;
    KeyRing ring;
    std::unique_ptr<TrustedKeys> trusted;
    QString staging = root.real(QStringLiteral("/staging dir"));
    bool withKeys = true;
};

struct ComponentListCase
{
    const char *name;
    void (*prepare)(PackageFixture &fixture);
    int result;
    bool workingDirectoryIsStaging; // afterwards: when the checksum list was there
    std::vector<Logged> logged;     // <staging>
    std::vector<Logged> notLogged;
};

void PrintTo(const ComponentListCase &c, std::ostream *os)
{
    *os << c.name;
}

const Logged kNoRpmStep = {"INFO", "The Keys path is created*"};

const ComponentListCase kComponentLists[] = {
    {"SignedRpmWithItsKeyImportedAndRecorded",
     [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); f.install(0); f.record(0); },
     0, false,
     {{"ERROR", "The SHA512 file=[rovanUnsignedComponents.sha512] could not be copied to the stagingDirectory=[<staging>]. Verification will fail."},
      {"INFO", "SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."},
      {"INFO", "The Keys path is created. Public Keys will be stored at [<staging>/keys]"},
      {"ERROR", "The import of the public keys has failed."},
      {"INFO", "Checksig verification of x.rpm has been completed successfully. Proceeding to Signer verification."},
      {"INFO", "Signer information for the component=[x.rpm] verified."},
      {"INFO", "Checksig verification of RPMs has succeeded."}},
     {{"INFO", "*components could not be verified through signature*"}}},
    {"KeyMissingIsDecidedByTheChecksumList",
     [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("x.rpm")}); },
     0, true,
     {{"INFO", "1 components could not be verified through signature; verifying them using checksum"},
      {"INFO", "The verification of the component=[x.rpm] succeeded. It has been removed from componentList."},
      {"INFO", "Checksig verification of RPMs has succeeded."}},
     {{"INFO", "Checksig verification of x.rpm*"}}},
    {"UnsignedIsDecidedByTheChecksumList",
     [](PackageFixture &f) { f.unsignedRpm(QStringLiteral("x.rpm")); f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("x.rpm")}); },
     0, true,
     {{"INFO", "The verification of the component=[x.rpm] succeeded. It has been removed from componentList."}},
     {{"INFO", "Checksig verification of x.rpm*"}}},
    {"UnsignedWithoutAChecksumListFails",
     [](PackageFixture &f) { f.unsignedRpm(QStringLiteral("x.rpm")); },
     1, false,
     {{"ERROR", "The component [x.rpm] was not found in the RPM checksig command output."},
      {"ERROR", "The verification failed. The components not verified are=[x.rpm]."},
      {"ERROR", "Checksig verification of RPMs has failed."}},
     {}},
    {"DamagedRpmFailsItsChecksumToo",
     [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); f.install(0); f.record(0);
                             f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("x.rpm")});
                             f.damagedRpm(QStringLiteral("x.rpm")); },
     1, true,
     {{"ERROR", "The verification failed. The components not verified are=[x.rpm]."}},
     {{"INFO", "Signer information for the component=[x.rpm] verified."}}},
    {"SignerNotRecordedFallsBackToTheChecksumList",
     [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 1); f.install(1); f.record(0); },
     1, false,
     {{"ERROR", "Signer information for the component=[x.rpm] not available in the list of verified ZRV public keys. Verification failed."},
      {"WARN", "Signer could not be verified for x.rpm"},
      {"ERROR", "The component [x.rpm] was not found in the RPM checksig command output."}},
     {}},
    {"NoGpgKeyFileAcceptsNoSigner",
     [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); f.install(0); },
     1, false,
     {{"ERROR", "GPG key imported list was empty. Verification failed for [x.rpm]"},
      {"WARN", "Signer could not be verified for x.rpm"}},
     {}},
    {"TamperedScexeBesideAGoodOne",
     [](PackageFixture &f) { f.file(QStringLiteral("a.scexe"), "first\n"); f.file(QStringLiteral("ba.scexe"), "second\n");
                             f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("a.scexe"), QStringLiteral("ba.scexe")});
                             f.file(QStringLiteral("a.scexe"), "changed\n"); },
     1, true,
     {{"INFO", "The verification of the component=[ba.scexe] succeeded. It has been removed from componentList."},
      {"ERROR", "The verification failed. The components not verified are=[a.scexe]."},
      {"ERROR", "SHA512SUM verification of SCEXEs has failed."}},
     {kNoRpmStep}},
    {"TwoScexesLeftAreJoined",
     [](PackageFixture &f) { f.file(QStringLiteral("a.scexe"), "first\n"); f.file(QStringLiteral("b.SCEXE"), "second\n");
                             f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("a.scexe"), QStringLiteral("b.SCEXE")});
                             f.file(QStringLiteral("a.scexe"), "changed\n"); f.file(QStringLiteral("b.SCEXE"), "changed\n"); },
     1, true,
     {{"ERROR", "The verification failed. The components not verified are=[a.scexe##b.SCEXE]."}},
     {kNoRpmStep}},
    {"ScexesWithoutAChecksumList",
     [](PackageFixture &f) { f.file(QStringLiteral("a.scexe"), "first\n"); },
     1, false,
     {{"ERROR", "The SHA512 file=[rovanUnsignedComponents.sha512] could not be copied to the stagingDirectory=[<staging>]. Verification will fail."},
      {"ERROR", "The component [a.scexe] was not found in the RPM checksig command output."},
      {"ERROR", "SHA512SUM verification of SCEXEs has failed."}},
     {kNoRpmStep}},
    {"ScexeByChecksumAndRpmBySignature",
     [](PackageFixture &f) { f.file(QStringLiteral("a.scexe"), "first\n");
                             f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("a.scexe")});
                             f.signedRpm(QStringLiteral("x.rpm"), 0); f.install(0); f.record(0); },
     0, true,
     {{"INFO", "The verification of the entire component list has succeeded."},
      {"INFO", "SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."},
      {"INFO", "Signer information for the component=[x.rpm] verified."},
      {"INFO", "Checksig verification of RPMs has succeeded."}},
     {}},
    // sha512sum reads a list line's "-" from its standard input: the agent's
    // run gives it one that has ended, so the check cannot wait on it.
    {"AListLineNamingStandardInputReadsAnEndedOne",
     [](PackageFixture &f) { f.file(QStringLiteral("a.scexe"), "first\n");
                             f.checksumList(QString::fromLatin1(kChecksumList), {QStringLiteral("a.scexe")});
                             QFile list(f.path(QString::fromLatin1(kChecksumList)));
                             ASSERT_TRUE(list.open(QIODevice::Append));
                             // The sum of no bytes at all.
                             list.write("cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff"
                                        "8318d2877eec2f63b931bd47417a81a538327af927da3e  -\n"); },
     0, true,
     {{"INFO", "The verification of the component=[a.scexe] succeeded. It has been removed from componentList."},
      {"INFO", "SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."}},
     {}},
    {"EmptyStagingDirectory",
     [](PackageFixture &) {},
     0, false,
     {{"INFO", "SHA512SUM verification of SCEXEs has succeeded. Proceeding to RPM verification."},
      {"ERROR", "The import of the public keys has failed."},
      {"INFO", "Checksig verification of RPMs has succeeded."}},
     {}},
    {"HostileNameIsOneWord",
     [](PackageFixture &f) { f.signedRpm(QString::fromLatin1(kHostileName), 0); f.install(0); f.record(0); },
     0, false,
     {{"INFO", "Signer information for the component=[a b'$(touch pwned)%(touch pwned).rpm] verified."}},
     {}},
};

class ComponentListVerification : public PackageFixture, public ::testing::WithParamInterface<ComponentListCase>
{
};

TEST_P(ComponentListVerification, Outcome)
{
    const ComponentListCase &c = GetParam();
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    const QString before = QDir::currentPath();
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.verifyComponentList(staging), c.result);
    EXPECT_EQ(QDir::currentPath(), c.workingDirectoryIsStaging ? staging : before);
    EXPECT_TRUE(loggedInOrder(c.logged));
    for (const Logged &l : c.notLogged)
        EXPECT_EQ(loggedCount(l), 0) << l.message;
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("outfile_rpm_checksig.txt"))));
    EXPECT_TRUE(noFileNamed(QStringLiteral("pwned"), {staging, before, root.real(QString())})) << "a name ran as a command";
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentListVerification, ::testing::ValuesIn(kComponentLists),
                         [](const ::testing::TestParamInfo<ComponentListCase> &info) { return std::string(info.param.name); });

struct SinglePackageCase
{
    const char *name;
    void (*prepare)(PackageFixture &fixture); // makes <staging>/x.rpm
    bool signatureCheck;                      // checkRpmSignature, else checkComponentKey
    int result;
    std::vector<Logged> logged;               // <pkg> the package path
};

void PrintTo(const SinglePackageCase &c, std::ostream *os)
{
    *os << c.name;
}

const SinglePackageCase kSinglePackages[] = {
    {"SignatureOfASignedPackage", [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); f.install(0); }, true, 0,
     {{"DEBUG", "command : [rpm --checksig <pkg>]"}, {"DEBUG", "rpm query output : [<pkg>: digests signatures OK]"}}},
    {"SignatureWithTheKeyMissing", [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); }, true, 1,
     {{"ERROR", "RPM Checksig verification failed for rpm : [<pkg>] with output [<pkg>: digests SIGNATURES NOT OK]"}}},
    {"SignatureOfAnUnsignedPackage", [](PackageFixture &f) { f.unsignedRpm(QStringLiteral("x.rpm")); }, true, 1,
     {{"ERROR", "RPM Checksig verification failed for rpm : [<pkg>] with output [<pkg>: digests OK]"}}},
    {"SignatureOfADamagedPackage", [](PackageFixture &f) { f.install(0); f.damagedRpm(QStringLiteral("x.rpm")); }, true, 1,
     {{"ERROR", "RPM Checksig verification failed for rpm : [<pkg>] with output [*"}}},
    {"KeyOfATrustedSigner", [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 0); }, false, 0,
     {{"DEBUG", "Checking the component for known key"}, {"DEBUG", "command : [rpm -qpi - < <pkg>]"}}},
    {"KeyOfAnotherSigner", [](PackageFixture &f) { f.signedRpm(QStringLiteral("x.rpm"), 1); }, false, 1,
     {{"ERROR", "RPM <pkg> key is unknown, rpm query output is [*"}}},
    {"KeyOfAnUnsignedPackage", [](PackageFixture &f) { f.unsignedRpm(QStringLiteral("x.rpm")); }, false, 1,
     {{"ERROR", "RPM <pkg> key is unknown, rpm query output is [*"}}},
};

class SinglePackageCheck : public PackageFixture, public ::testing::WithParamInterface<SinglePackageCase>
{
};

TEST_P(SinglePackageCheck, Outcome)
{
    const SinglePackageCase &c = GetParam();
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    CSecurityUtilityLinux security;
    const QString package = path(QStringLiteral("x.rpm"));
    EXPECT_EQ(c.signatureCheck ? security.checkRpmSignature(package) : security.checkComponentKey(package), c.result);
    EXPECT_TRUE(loggedInOrder(c.logged));
}

INSTANTIATE_TEST_SUITE_P(Cases, SinglePackageCheck, ::testing::ValuesIn(kSinglePackages),
                         [](const ::testing::TestParamInfo<SinglePackageCase> &info) { return std::string(info.param.name); });

// An "rpm" first on PATH that notes its arguments and runs the real one.
class CountedRpm
{
public:
    // Counts the runs of a tool of that name (rpm unless told) in front of
    // the real one.
    explicit CountedRpm(const QString &tool = QStringLiteral("rpm"))
        : m_path("PATH", (m_tools.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH"))).toLocal8Bit().constData())
    {
        const QString rpm = m_tools.path() + QLatin1Char('/') + tool;
        m_ready = writeBytes(rpm, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\nexec /usr/bin/" + tool.toLatin1()
                                      + " \"$@\"\n")
                  && QFile::setPermissions(rpm, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    bool ready() const { return m_ready && m_tools.isValid(); }
    int count(const QByteArray &arguments) const
    {
        QFile calls(m_tools.path() + QStringLiteral("/calls"));
        if (!calls.open(QIODevice::ReadOnly))
            return 0;
        return calls.readAll().split('\n').count(arguments);
    }

private:
    QTemporaryDir m_tools;
    testsupport::ScopedEnvironment m_path;
    bool m_ready = false;
};

// Every signer of one signature run is looked up in one package listing
// of rpm's; the next run takes a listing of its own.
TEST_F(PackageFixture, SignersOfOneRunShareOneListing)
{
    for (const char *name : {"a.rpm", "b.rpm", "c.rpm"})
        signedRpm(QString::fromLatin1(name), 0);
    install(0);
    record(0);
    CountedRpm rpm;
    ASSERT_TRUE(rpm.ready());
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.verifyComponentList(staging), 0);
    EXPECT_EQ(rpm.count("-qa"), 1);
    for (const char *name : {"a.rpm", "b.rpm", "c.rpm"}) {
        const std::string verified = std::string("Signer information for the component=[") + name + "] verified.";
        EXPECT_EQ(loggedCount({"INFO", verified.c_str()}), 1) << name;
    }
    EXPECT_EQ(security.verifyComponentList(staging), 0);
    EXPECT_EQ(rpm.count("-qa"), 2);
}

// The packages one key signed share one key-package query in a run, its
// verdict and its log lines; a key not trusted fails each of its packages
// alike; the next run asks again.
TEST_F(PackageFixture, OneKeyPackageQueryPerKeyInOneRun)
{
    for (const char *name : {"a.rpm", "b.rpm", "c.rpm"})
        signedRpm(QString::fromLatin1(name), 0);
    install(0);
    record(0);
    CountedRpm grep(QStringLiteral("grep"));
    ASSERT_TRUE(grep.ready());
    const QByteArray pattern = "-e " + ring.key(0).signerId.toLatin1();
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.verifyComponentList(staging), 0);
    EXPECT_EQ(grep.count(pattern), 1);
    for (const char *name : {"a.rpm", "b.rpm", "c.rpm"}) {
        const std::string verified = std::string("Signer information for the component=[") + name + "] verified.";
        EXPECT_EQ(loggedCount({"INFO", verified.c_str()}), 1) << name;
    }
    EXPECT_EQ(security.verifyComponentList(staging), 0);
    EXPECT_EQ(grep.count(pattern), 2);
}

class HostilePackageName : public PackageFixture
{
};

// rpm's query would run "%(...)" of a name it is given: the name must reach
// neither a shell nor the query as text.
TEST_F(HostilePackageName, IsOnlyEverAFileName)
{
    signedRpm(QString::fromLatin1(kHostileName), 0);
    install(0);
    const QString before = QDir::currentPath();
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.checkRpmSignature(path(QString::fromLatin1(kHostileName))), 0);
    EXPECT_EQ(security.checkComponentKey(path(QString::fromLatin1(kHostileName))), 0);
    EXPECT_TRUE(noFileNamed(QStringLiteral("pwned"), {staging, before, root.real(QString())})) << "a name ran as a command";
}

TEST(SinglePackageTimeLimit, RpmStillRunningGivesOne)
{
    BlankRoot root;
    PrivateToolPath hangingRpm(true);
    ASSERT_TRUE(hangingRpm.ready());
    CSecurityUtilityLinux security;
    security.setFinishTimeout(200);
    EXPECT_EQ(security.checkRpmSignature(QStringLiteral("/staging/x.rpm")), 1);
    EXPECT_EQ(countOf(logEntries(root.mainLog()),
                      entry("ERROR", QStringLiteral("RPM query [rpm --checksig %1] timed out").arg(root.real(QStringLiteral("/staging/x.rpm"))))),
              1);
}

struct ManagerCase
{
    const char *name;
    void (*prepare)(PackageFixture &fixture);
    int result;
    std::vector<Logged> logged; // <staging>
    std::vector<Logged> notLogged;
};

void PrintTo(const ManagerCase &c, std::ostream *os)
{
    *os << c.name;
}

// The manager's files of version 9.1.0 with a checksum list that matches them.
void managerOf910(PackageFixture &f)
{
    f.file(QStringLiteral("trelm9.1.0_b55.txt"), "build 55\n");
    f.file(QStringLiteral("trelm_service_x64"), "the manager\n");
    f.checksumList(QStringLiteral("trelm9.1.0.sha512"), {QStringLiteral("trelm_service_x64")});
}

const QByteArray kWrongSum = QByteArray(128, '0') + "  trelm_service_x64\n";

const ManagerCase kManagers[] = {
    {"OnlyTheNewerVersionMatches",
     [](PackageFixture &f) { managerOf910(f);
                             f.file(QStringLiteral("trelm8.2.0_b1.txt"), "build 1\n");
                             f.file(QStringLiteral("trelm8.2.0.sha512"), kWrongSum); },
     0,
     {{"ERROR", "The SHA512 file=[trelm8.2.0.sha512] could not be copied"},
      {"ERROR", "The SHA512 verification of version=[8.2.0] has failed. TRELM not verified."},
      {"ERROR", "The Output of the TRELM verification command is [trelm_service_x64: FAILED\n]."},
      {"ERROR", "The SHA512 file=[trelm9.1.0.sha512] could not be copied"},
      {"INFO", "The SHA512 verification of version=[9.1.0] has succeeded. Running verified TRELM."},
      {"INFO", "The verification of TRELM Files for version=[9.1.0] has succeeded."}},
     {}},
    {"AggregateHashFileIsNeverVerified",
     [](PackageFixture &f) { managerOf910(f); f.file(QStringLiteral("trelm_aggr_linux64.hash"), "hash\n"); },
     1, {}, {{"ERROR", "The SHA512 file=*"}, {"INFO", "The SHA512 verification*"}}},
    {"HashFileIsNeverVerified",
     [](PackageFixture &f) { managerOf910(f); f.file(QStringLiteral("trelm_linux64.hash"), "hash\n"); },
     1, {}, {{"ERROR", "The SHA512 file=*"}, {"INFO", "The SHA512 verification*"}}},
    {"CapitalBuildFileNamesNoVersion",
     [](PackageFixture &f) { f.file(QStringLiteral("TRELM9_b1.txt"), "build 1\n"); },
     1,
     {{"ERROR", "The ZRTRELM version cannot be determined at stagingDirectory=[<staging>]. Staging will fail."}},
     {}},
    {"BuildFileWithAnEmptyVersion",
     [](PackageFixture &f) { f.file(QStringLiteral("trelm_b3.txt"), "build 3\n"); },
     1,
     {{"ERROR", "The version string is empty. verification will fail."}},
     {}},
    {"EmptyVersionThenAGoodOne",
     [](PackageFixture &f) { managerOf910(f); f.file(QStringLiteral("atrelm_b3.txt"), "build 3\n"); },
     0,
     {{"ERROR", "The version string is empty. verification will fail."},
      {"INFO", "The verification of TRELM Files for version=[9.1.0] has succeeded."}},
     {}},
    {"ChecksumListMissing",
     [](PackageFixture &f) { f.file(QStringLiteral("trelm9.1.0_b55.txt"), "build 55\n"); },
     1,
     {{"ERROR", "The SHA512 file=[trelm9.1.0.sha512] could not be copied"},
      {"ERROR", "The SHA512 file=[trelm9.1.0.sha512] could not be located in stagingDirectory=[<staging>/trelm9.1.0.sha512]. verification will fail."}},
     {}},
    {"ListedFileMissing",
     [](PackageFixture &f) { managerOf910(f); QFile::remove(f.path(QStringLiteral("trelm_service_x64"))); },
     1,
     {{"ERROR", "The SHA512 verification of version=[9.1.0] has failed. TRELM not verified."},
      {"ERROR", "The Output of the TRELM verification command is [trelm_service_x64: FAILED open or read\n]."}},
     {}},
};

class ManagerFileVerification : public PackageFixture, public ::testing::WithParamInterface<ManagerCase>
{
public:
    ManagerFileVerification() { withKeys = false; }
};

TEST_P(ManagerFileVerification, Outcome)
{
    const ManagerCase &c = GetParam();
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    const QString before = QDir::currentPath();
    CSecurityUtilityLinux security;
    EXPECT_EQ(security.verifyZRTRELMFiles(staging), c.result);
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(loggedInOrder(c.logged));
    for (const Logged &l : c.notLogged)
        EXPECT_EQ(loggedCount(l), 0) << l.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerFileVerification, ::testing::ValuesIn(kManagers),
                         [](const ::testing::TestParamInfo<ManagerCase> &info) { return std::string(info.param.name); });

} // namespace
