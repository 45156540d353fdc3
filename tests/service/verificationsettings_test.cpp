// The trusted key lists and the place of the built-in files as deployment
// settings: four well-formed entries or the built-in list.
#include "signingkeys.h"

#include "engine/verificationsettings.h"

#include <gtest/gtest.h>

using namespace signingkeys;

namespace {

const QStringList kBuiltInSigners = {QStringLiteral("00000001"), QStringLiteral("00000002"),
                                     QStringLiteral("00000003"), QStringLiteral("00000004")};

struct SettingCase
{
    const char *name;
    const char *value; // null: not set
    QStringList signers;
    bool warned;
};

void PrintTo(const SettingCase &c, std::ostream *os)
{
    *os << c.name;
}

class SignerIdSetting : public ::testing::TestWithParam<SettingCase>
{
protected:
    BlankRoot root;
};

const SettingCase kSettings[] = {
    {"UnsetGivesTheBuiltInList", nullptr, kBuiltInSigners, false},
    {"FourIdsInOrder", "abcdef01,ABCDEF02,abcdef03,abcdef04",
     {QStringLiteral("abcdef01"), QStringLiteral("ABCDEF02"), QStringLiteral("abcdef03"), QStringLiteral("abcdef04")}, false},
    {"BlanksAndCommasSeparate", " abcdef01, abcdef02 abcdef03,,abcdef04 ",
     {QStringLiteral("abcdef01"), QStringLiteral("abcdef02"), QStringLiteral("abcdef03"), QStringLiteral("abcdef04")}, false},
    {"ThreeIdsAreRefused", "abcdef01,abcdef02,abcdef03", kBuiltInSigners, true},
    {"FiveIdsAreRefused", "abcdef01,abcdef02,abcdef03,abcdef04,abcdef05", kBuiltInSigners, true},
    {"PatternTextIsRefused", "abcdef01,abcdef02,abcdef03,.*", kBuiltInSigners, true},
    {"LongIdIsRefused", "abcdef01,abcdef02,abcdef03,0123456789abcdef", kBuiltInSigners, true},
};

TEST_P(SignerIdSetting, List)
{
    const SettingCase &c = GetParam();
    testsupport::ScopedEnvironment setting("PEVRA_TRUSTED_SIGNER_IDS", c.value);
    EXPECT_EQ(CVerificationSettings::trustedSignerIds(), c.signers);
    EXPECT_EQ(countOf(logEntries(root.mainLog()),
                      entry("WARN", QStringLiteral("The setting PEVRA_TRUSTED_SIGNER_IDS does not hold 4 valid entries; the built-in list is used."))),
              c.warned ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignerIdSetting, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.name); });

TEST(VerificationSettings, KeyFileNamesNeverLeaveTheirDirectory)
{
    BlankRoot root;
    testsupport::ScopedEnvironment setting("PEVRA_TRUSTED_KEY_FILES", "abcdef01.pub,abcdef02.pub,abcdef03.pub,../../abcdef04.pub");
    EXPECT_EQ(CVerificationSettings::trustedKeyFileNames(),
              (QStringList{QStringLiteral("00000001.pub"), QStringLiteral("00000002.pub"), QStringLiteral("00000003.pub"), QStringLiteral("00000004.pub")}));
}

TEST(VerificationSettings, KeyPackageNamesHaveTheirRpmForm)
{
    BlankRoot root;
    const QStringList wellFormed = {QStringLiteral("gpg-pubkey-abcdef01-6b2fc86c"), QStringLiteral("gpg-pubkey-abcdef02-6b2fc86c"),
                                    QStringLiteral("gpg-pubkey-abcdef03-6b2fc86c"), QStringLiteral("gpg-pubkey-abcdef04-6b2fc86c")};
    {
        testsupport::ScopedEnvironment setting("PEVRA_TRUSTED_KEY_PACKAGES", wellFormed.join(QLatin1Char(',')).toLatin1().constData());
        EXPECT_EQ(CVerificationSettings::trustedKeyPackageNames(), wellFormed);
    }
    testsupport::ScopedEnvironment setting("PEVRA_TRUSTED_KEY_PACKAGES", "gpg-pubkey-abcdef01,b,c,d");
    EXPECT_EQ(CVerificationSettings::trustedKeyPackageNames().value(0), QStringLiteral("gpg-pubkey-00000001-00000000"));
}

TEST(VerificationSettings, BuiltInFilesAtResourcePathsUnlessADirectoryIsNamed)
{
    BlankRoot root;
    {
        testsupport::ScopedEnvironment unset("PEVRA_BUILT_IN_FILES", nullptr);
        EXPECT_EQ(CVerificationSettings::builtInFilePath(QStringLiteral("a.pub")), QStringLiteral(":/a.pub"));
    }
    testsupport::ScopedEnvironment set("PEVRA_BUILT_IN_FILES", "/opt/keys");
    EXPECT_EQ(CVerificationSettings::builtInFilePath(QStringLiteral("a.pub")), root.real(QStringLiteral("/opt/keys/a.pub")))
        << "a system path, behind the root prefix";
}

} // namespace
