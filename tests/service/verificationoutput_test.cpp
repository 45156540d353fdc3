// The readers of what rpm and sha512sum report, with the reports of today's
// rpm and of older ones, and the lines that fooled earlier readers.
#include "engine/verificationoutput.h"

#include <gtest/gtest.h>

namespace {

struct ChecksigCase
{
    const char *name;
    const char *report;
    const char *package; // "" when the report does not pass
};

void PrintTo(const ChecksigCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChecksigReport : public ::testing::TestWithParam<ChecksigCase>
{
};

const ChecksigCase kChecksig[] = {
    {"SignedAndGood", "/s/x.rpm: digests signatures OK", "/s/x.rpm"},
    {"DigestsAloneAreAnUnsignedPackage", "/s/x.rpm: digests OK", ""},
    {"KeyMissing", "/s/x.rpm: digests SIGNATURES NOT OK", ""},
    {"Damaged", "/s/x.rpm: DIGESTS SIGNATURES NOT OK", ""},
    {"OlderRpmPgp", "/s/x.rpm: rsa sha1 (md5) pgp md5 OK", "/s/x.rpm"},
    {"OlderRpmGpg", "/s/x.rpm: (sha1) dsa sha1 md5 gpg OK", "/s/x.rpm"},
    {"OlderRpmUnsigned", "/s/x.rpm: sha1 md5 OK", ""},
    {"NotOkBeforeAFinalOk", "/s/x.rpm: signatures NOT OK digests OK", ""},
    {"NotAnRpm", "/s/x.txt: digests signatures OK", ""},
    {"BlanksAndColonsInThePath", "/s/a b:c.rpm: digests signatures OK", "/s/a b:c.rpm"},
    {"SignatureWordInThePathOnly", "/s/signatures.rpm: digests OK", ""},
};

TEST_P(ChecksigReport, Package)
{
    EXPECT_EQ(CVerificationOutput::checkedSignaturePackage(QString::fromUtf8(GetParam().report)),
              QString::fromUtf8(GetParam().package));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChecksigReport, ::testing::ValuesIn(kChecksig),
                         [](const ::testing::TestParamInfo<ChecksigCase> &info) { return std::string(info.param.name); });

struct ChecksumCase
{
    const char *name;
    const char *output;
    const char *file;
    CVerificationOutput::ChecksumStatus status;
};

void PrintTo(const ChecksumCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChecksumOutput : public ::testing::TestWithParam<ChecksumCase>
{
};

const ChecksumCase kChecksums[] = {
    {"OwnLineOk", "a.scexe: OK\n", "a.scexe", CVerificationOutput::ChecksumPassed},
    {"FailedBesideALongerNameThatPassed", "a.scexe: FAILED\nba.scexe: OK\n", "a.scexe", CVerificationOutput::ChecksumFailed},
    {"LongerNameStillPasses", "a.scexe: FAILED\nba.scexe: OK\n", "ba.scexe", CVerificationOutput::ChecksumPassed},
    {"OkInLowerCase", "a.scexe: ok\n", "a.scexe", CVerificationOutput::ChecksumPassed},
    {"ListedWithADotSlash", "./a.scexe: OK\n", "a.scexe", CVerificationOutput::ChecksumPassed},
    {"MissingFile", "sha512sum: a.scexe: No such file or directory\na.scexe: FAILED open or read\n", "a.scexe",
     CVerificationOutput::ChecksumFailed},
    {"NotListed", "b.scexe: OK\n", "a.scexe", CVerificationOutput::ChecksumNotListed},
    {"NoChecksumListAtAll", "sha512sum: rovanUnsignedComponents.sha512: No such file or directory\n", "a.scexe",
     CVerificationOutput::ChecksumNotListed},
};

TEST_P(ChecksumOutput, Status)
{
    const QStringList lines = QString::fromUtf8(GetParam().output).split(QLatin1Char('\n'));
    EXPECT_EQ(CVerificationOutput::checksumStatus(lines, QString::fromUtf8(GetParam().file)), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChecksumOutput, ::testing::ValuesIn(kChecksums),
                         [](const ::testing::TestParamInfo<ChecksumCase> &info) { return std::string(info.param.name); });

TEST(SignerOutput, KeyIdOfTheFirstSignatureLine)
{
    struct Case { const char *name; const char *text; bool found; const char *keyId; };
    const Case cases[] = {
        {"rpm 4.18", "Signature   : RSA/SHA512, Sat Dec 26 13:53:05 2026, Key ID c02a2bfa310b5c51\nSource RPM  : x.src.rpm\n", true, "c02a2bfa310b5c51"},
        {"first line wins", "DSA/SHA1, key ID 0123456789abcdefXYZ\nRSA/SHA256, Key ID fedcba9876543210\n", true, "0123456789abcdef"},
        {"nothing after the words", "Signature   : RSA, Key ID   \n", true, ""},
        {"unsigned", "Signature   : (none)\n", false, ""},
    };
    for (const Case &c : cases) {
        QString keyId;
        EXPECT_EQ(CVerificationOutput::signerKeyId(QString::fromUtf8(c.text), keyId), c.found) << c.name;
        EXPECT_EQ(keyId, QString::fromUtf8(c.keyId)) << c.name;
    }
}

TEST(SignerOutput, TrustedSignerAfterKeyIdAndEightCharacters)
{
    const QStringList trusted = {QStringLiteral("310b5c51"), QStringLiteral("0000000b")};
    struct Case { const char *name; const char *text; bool trusted; };
    const Case cases[] = {
        {"trusted", "Signature : RSA/SHA512, Key ID c02a2bfa310b5c51 Source RPM : x", true},
        {"words in other letter case", "Signature : RSA/SHA512, key ID c02a2bfa310b5c51", false},
        {"short id alone", "Signature : RSA/SHA512, Key ID 310b5c51", false},
        {"another key", "Signature : RSA/SHA512, Key ID c02a2bfa310b5c52", false},
        {"no signature", "Signature : (none)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CVerificationOutput::hasTrustedSigner(QString::fromUtf8(c.text), trusted), c.trusted) << c.name;
}

TEST(ManagerBuildFiles, VersionBetweenTrelmAndTheFirstUnderscore)
{
    EXPECT_EQ(CVerificationOutput::managerVersions({QStringLiteral("trelm9.1.0_b55.txt"), QStringLiteral("TRELM9_b1.txt"),
                                                    QStringLiteral("trelm_b3.txt"), QStringLiteral("pevratrelm800_b12.txt"),
                                                    QStringLiteral("trelm8.2.0_b1_extra.txt")}),
              (QStringList{QStringLiteral("9.1.0"), QString(), QStringLiteral("800"), QStringLiteral("8.2.0")}));
}

} // namespace
