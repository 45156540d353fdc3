// The import of the maker's trusted signing keys into the rpm key ring, with
// real gpg keys and a private rpm database.
#include "signingkeys.h"

#include "engine/securityutilitylinux.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>

using namespace signingkeys;

namespace {

// One row is one whole scenario. The rows are filled in by position, so a new or moved field
// shifts every value behind it. The int lists hold zero-based indices into the fixture's keys,
// while the log placeholders count from one: index 2 is <k3>.
struct KnownKeyCase
{
    // Becomes part of the gtest test name, so it must be unique in the table and hold letters,
    // digits or underscores.
    const char *name;
    std::vector<int> installed;      // keys rpm holds before the call
    std::vector<int> builtIn;        // keys whose file is among the built-in files
    std::vector<int> damaged;        // built-in key files that hold no key
    std::vector<int> staleCopies;    // key files already standing in the temporary directory
    bool builtInDirectory;           // false: the built-in files are looked for at ":/"
    bool upperCaseFirstId;           // the first trusted key-package name spelled in upper case
    int result;
    bool flag;
    int imports;                     // rpm --import runs
    int installedAfter;
    std::vector<Logged> logged;      // in this order; <k1>..<k4> signer ids, <tmp>, <builtin> directories
    std::vector<Logged> notLogged;
};

// Failure output names the case, not the bytes of the struct.
void PrintTo(const KnownKeyCase &c, std::ostream *os)
{
    *os << c.name;
}

// The first query logs this same text under DEBUG, as the AllInstalled row shows. The INFO tag is
// what marks the second query, which the rows expect just where no known key was installed and the
// import failed.
const char *const kSecondQuery = "command : [rpm -q gpg-pubkey]";

// The flag answers for the keys found installed, not for the import's success:
// NoneInstalledImportSucceeds ends with 4 keys and false. In NoneInstalledImportFailsThenThreeShow
// one damaged file makes rpm fail, yet the other three keys get in, so the result is 1 while the
// second query turns the flag to true. A failed copy ends the call before rpm --import runs, hence
// 0 imports in those rows.
const KnownKeyCase kCases[] = {
    {"TwoOfFourInstalled", {0, 1}, {0, 1, 2, 3}, {}, {}, true, false, 0, true, 1, 4,
     {{"INFO", "Keys [<k3>.pub, <k4>.pub] are not installed on the system, will be imported."},
      {"DEBUG", "Copied source file [<builtin>/<k3>.pub] to destnation [<tmp>/<k3>.pub]"},
      {"DEBUG", "Copied source file [<builtin>/<k4>.pub] to destnation [<tmp>/<k4>.pub]"},
      {"DEBUG", "command : [rpm --import <tmp>/<k3>.pub <tmp>/<k4>.pub]"}},
     {{"INFO", kSecondQuery}}},
    {"AllInstalled", {0, 1, 2, 3}, {0, 1, 2, 3}, {}, {}, true, false, 0, true, 0, 4,
     {{"DEBUG", "Import the known keys"},
      {"DEBUG", "command : [rpm -q gpg-pubkey]"},
      {"INFO", "All needed Keys are installed on the system, import not required."}},
     {{"DEBUG", "Copied source file*"}}},
    {"NoneInstalledImportSucceeds", {}, {0, 1, 2, 3}, {}, {}, true, false, 0, false, 1, 4,
     {{"INFO", "Keys [<k1>.pub, <k2>.pub, <k3>.pub, <k4>.pub] are not installed on the system, will be imported."}},
     {{"INFO", kSecondQuery}}},
    {"NoneInstalledImportFailsThenThreeShow", {}, {0, 1, 2}, {3}, {}, true, false, 1, true, 1, 3,
     {{"ERROR", "command : [rpm --import <tmp>/<k1>.pub <tmp>/<k2>.pub <tmp>/<k3>.pub <tmp>/<k4>.pub] failed with output : [*"},
      {"INFO", kSecondQuery},
      {"INFO", "command : [rpm -q gpg-pubkey] output : [*"},
      {"INFO", "known_key_present : [1]"},
      {"INFO", "known_key_present : [1]"},
      {"INFO", "known_key_present : [1]"}},
     {}},
    {"NoneInstalledImportFailsNoneShow", {}, {}, {0, 1, 2, 3}, {}, true, false, 1, false, 1, 0,
     {{"ERROR", "command : [rpm --import *"}, {"INFO", kSecondQuery}},
     {{"INFO", "known_key_present : [1]"}}},
    {"SomeInstalledImportFailsWithoutSecondQuery", {0}, {}, {1, 2, 3}, {}, true, false, 1, true, 1, 1,
     {{"ERROR", "command : [rpm --import <tmp>/<k2>.pub <tmp>/<k3>.pub <tmp>/<k4>.pub] failed with output : [*"}},
     {{"INFO", kSecondQuery}}},
    {"SecondMissingFileAbsent", {0, 1}, {2}, {}, {}, true, false, 1, true, 0, 2,
     {{"DEBUG", "Copied source file [<builtin>/<k3>.pub] to destnation [<tmp>/<k3>.pub]"},
      {"ERROR", "Unable to copy source file [<builtin>/<k4>.pub] to destnation [<tmp>/<k4>.pub]"}},
     {}},
    {"NothingBuiltIn", {}, {}, {}, {}, false, false, 1, false, 0, 0,
     {{"ERROR", "Unable to copy source file [:/<k1>.pub] to destnation [<tmp>/<k1>.pub]"}},
     {{"ERROR", "Unable to copy source file [:/<k2>.pub]*"}}},
    {"StaleCopyInTheTemporaryDirectory", {}, {0, 1, 2, 3}, {}, {0}, true, false, 1, false, 0, 0,
     {{"ERROR", "Unable to copy source file [<builtin>/<k1>.pub] to destnation [<tmp>/<k1>.pub]"}},
     {}},
    {"UpperCaseTrustedIdIsNotInstalled", {0, 1, 2, 3}, {0}, {}, {}, true, true, 0, true, 1, 4,
     {{"INFO", "Keys [<k1>.pub] are not installed on the system, will be imported."}},
     {}},
};

class KnownKeyImport : public ::testing::TestWithParam<KnownKeyCase>
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the body may index four keys
        // without checking.
        ASSERT_TRUE(ring.generate(4));
        // The keys are copied out because their order is changed below. From here on a row's index
        // refers to this vector, not to the ring's own order.
        for (int i = 0; i < ring.count(); ++i)
            keys.push_back(ring.key(i));
        // The upper-case case needs a first key id holding a letter (an id of
        // digits only reads the same in either case); the four keys are
        // alike, so one with a letter is put first.
        const auto withLetter = std::find_if(keys.begin(), keys.end(), [](const Key &k) {
            // True when the id holds a lower-case letter, which is what toUpper can change.
            return k.signerId.toUpper() != k.signerId;
        });
        // Must come before the swap, since swapping with the end iterator is undefined.
        ASSERT_NE(withLetter, keys.end()) << "no generated key id holds a letter";
        std::iter_swap(keys.begin(), withLetter);
        builtIn = root.real(QStringLiteral("/built in"));
        temporary = root.real(QStringLiteral("/opt/pevra/tmp"));
        ASSERT_TRUE(QDir().mkpath(builtIn));
    }

    // Turns a row's text into the real message: with four keys, i = 2 replaces <k3> by the signer
    // id of keys[2]. The closing bracket in the placeholder keeps <k1> from matching inside a
    // longer number.
    QString expand(const char *text) const
    {
        QString expanded = QString::fromUtf8(text);
        for (int i = 0; i < int(keys.size()); ++i)
            expanded.replace(QStringLiteral("<k%1>").arg(i + 1), keys[size_t(i)].signerId);
        return expanded.replace(QStringLiteral("<tmp>"), temporary).replace(QStringLiteral("<builtin>"), builtIn);
    }
    std::vector<LogEntry> expected(const std::vector<Logged> &logged) const
    {
        std::vector<LogEntry> entries;
        for (const Logged &l : logged)
            entries.push_back(entry(l.tag, expand(l.message)));
        return entries;
    }
    // Lists names, not contents, and gives an empty list when the directory does not exist.
    QStringList keyFilesInTemporary() const
    {
        return QDir(temporary).entryList({QStringLiteral("*.pub")}, QDir::Files, QDir::Name);
    }

    // Declared before ring, so it is constructed first and destroyed last.
    BlankRoot root;
    KeyRing ring;
    std::vector<Key> keys;
    QString builtIn;
    QString temporary;
};

TEST_P(KnownKeyImport, Outcome)
{
    const KnownKeyCase &c = GetParam();
    for (int i : c.installed)
        ASSERT_TRUE(ring.install(keys[size_t(i)]));
    for (int i : c.builtIn)
        ASSERT_TRUE(ring.exportTo(keys[size_t(i)], builtIn + QLatin1Char('/') + keys[size_t(i)].keyFileName()));
    // Writes under the same names as the loop above, so a row puts an index in builtIn or in
    // damaged, not in both.
    for (int i : c.damaged)
        ASSERT_TRUE(writeBytes(builtIn + QLatin1Char('/') + keys[size_t(i)].keyFileName(), "no key in here\n"));
    QStringList stale;
    for (int i : c.staleCopies) {
        stale << keys[size_t(i)].keyFileName();
        ASSERT_TRUE(writeBytes(temporary + QLatin1Char('/') + stale.last(), "left by someone else\n"));
    }
    QStringList packages = TrustedKeys::packageNames(keys);
    // Only the package name changes; the signer id and file name keep their case. The name then no
    // longer matches what rpm lists, so k1 counts as missing though it is installed, and importing
    // it again leaves the total at 4.
    if (c.upperCaseFirstId)
        packages[0] = QStringLiteral("gpg-pubkey-%1-%2").arg(keys[0].signerId.toUpper(), keys[0].created);
    // The three lists run in step: entry i of each belongs to keys[i].
    TrustedKeys settings(TrustedKeys::signerIds(keys), packages, TrustedKeys::keyFileNames(keys),
                         c.builtInDirectory ? builtIn : QString());

    CSecurityUtilityLinux security;
    bool flag = !c.flag; // so that the answer shows it was written
    // EXPECT rather than ASSERT, so a wrong result still lets the log and the leftover files be
    // checked.
    EXPECT_EQ(security.importKnownKeys(flag), c.result);
    EXPECT_EQ(flag, c.flag);

    const std::vector<LogEntry> log = logEntries(root.mainLog());
    EXPECT_TRUE(inOrder(log, expected(c.logged)));
    for (const LogEntry &absent : expected(c.notLogged))
        EXPECT_EQ(countOf(log, absent), 0) << absent.message.toStdString();
    // The DEBUG line is expected for failed runs too. The ERROR line of a failed import starts
    // with the same words, and the tag keeps it out of this count.
    EXPECT_EQ(countOf(log, entry("DEBUG", QStringLiteral("command : [rpm --import *"))), c.imports);
    EXPECT_EQ(ring.installedKeyPackages().size(), c.installedAfter);
    EXPECT_EQ(keyFilesInTemporary(), stale) << "only what the call copied itself is removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownKeyImport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KnownKeyCase> &info) { return std::string(info.param.name); });

// The first query failing leaves the caller's flag as it was.
class KnownKeyQueryFailure : public ::testing::Test
{
protected:
    BlankRoot root;
    KeyRing ring;
};

TEST_F(KnownKeyQueryFailure, RpmThatDoesNotStart)
{
    PrivateToolPath noRpm(false);
    ASSERT_TRUE(noRpm.ready());
    CSecurityUtilityLinux security;
    // Both starting values are tried, since a call that wrote a fixed value would pass with one of
    // them.
    for (bool before : {true, false}) {
        bool flag = before;
        EXPECT_EQ(security.importKnownKeys(flag), 1);
        EXPECT_EQ(flag, before);
    }
    // Both calls write to the same log, so one entry from each makes 2.
    EXPECT_EQ(countOf(logEntries(root.mainLog()), entry("ERROR", QStringLiteral("Process start failed with command : rpm -q gpg-pubkey"))), 2);
}

TEST_F(KnownKeyQueryFailure, RpmThatDoesNotFinish)
{
    PrivateToolPath hangingRpm(true);
    ASSERT_TRUE(hangingRpm.ready());
    CSecurityUtilityLinux security;
    // Set before the call, so that the hanging rpm is given up on soon.
    security.setFinishTimeout(200);
    bool flag = true;
    EXPECT_EQ(security.importKnownKeys(flag), 1);
    EXPECT_TRUE(flag);
    const std::vector<LogEntry> log = logEntries(root.mainLog());
    EXPECT_EQ(countOf(log, entry("ERROR", QStringLiteral("RPM query [rpm -q gpg-pubkey] timed out"))), 1);
    // This line comes before the copying in the TwoOfFourInstalled row, so its absence shows that
    // the call ended at the query.
    EXPECT_EQ(countOf(log, entry("INFO", QStringLiteral("Keys [*"))), 0) << "nothing is copied";
}

} // namespace
