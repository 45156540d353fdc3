// The readers of what rpm and sha512sum report, with the reports of today's
// rpm and of older ones, and the lines that fooled earlier readers.
#include "engine/verificationoutput.h"
#include "platform/childprocess.h"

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

// The signature lines are picked out of rpm's output as
// "grep -i signature -A 3" does in the C locale: each case is checked
// against grep itself, and against the lines it must give.
TEST(SignerOutput, SignatureLinesAsGrepPicksThem)
{
    struct Case { const char *name; QByteArray output; bool matched; QByteArray lines; };
    const Case cases[] = {
        {"rpm's block", "Name : x\nSignature : RSA/SHA256, Key ID ab\nSource RPM : s\nBuild Date : d\nBuild Host : h\nURL : u\n",
         true, "Signature : RSA/SHA256, Key ID ab\nSource RPM : s\nBuild Date : d\nBuild Host : h\n"},
        {"no signature line", "Name : x\nURL : u\n", false, ""},
        {"nothing at all", "", false, ""},
        {"letter case", "a\nSIGNATURE x\nb\n", true, "SIGNATURE x\nb\n"},
        {"last line without its newline", "a\nSignature x", true, "Signature x\n"},
        {"groups apart", "signature 1\na\nb\nc\nd\nsignature 2\ne\n", true, "signature 1\na\nb\nc\n--\nsignature 2\ne\n"},
        {"groups that touch", "signature 1\na\nb\nc\nsignature 2\n", true, "signature 1\na\nb\nc\nsignature 2\n"},
        {"groups that overlap", "signature 1\nsignature 2\na\nb\nc\nd\n", true, "signature 1\nsignature 2\na\nb\nc\n"},
        {"empty lines count", "signature\n\n\n\n\nx\n", true, "signature\n\n\n\n"},
        {"carriage returns kept", "Signature x\r\ny\r\n", true, "Signature x\r\ny\r\n"},
        {"word inside another", "nosignatures\n", true, "nosignatures\n"},
        {"only ASCII letters fold", "s\xC4\xB1gnature\nSIGNATURE\n", true, "SIGNATURE\n"},
        {"binary output", QByteArray("Signature : x, Key ID ab\n") + QByteArray(1, '\0') + "z\n", true, ""},
    };
    for (const Case &c : cases) {
        QByteArray lines = "left over";
        EXPECT_EQ(CVerificationOutput::linesWithWord(c.output, "signature", 3, lines), c.matched) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;

        CChildProcess::Options grep;
        grep.program = QStringLiteral("grep");
        grep.arguments = QStringList{QStringLiteral("-i"), QStringLiteral("signature"), QStringLiteral("-A"), QStringLiteral("3")};
        grep.environmentAdditions.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        grep.input = c.output;
        grep.endInput = true;
        grep.finishTimeoutMs = 30000;
        const CChildProcess::Result byGrep = CChildProcess::run(grep);
        ASSERT_TRUE(byGrep.finished) << c.name;
        EXPECT_EQ(byGrep.exitCode == 0, c.matched) << c.name;
        // Of binary output grep says only that it matched, never a line.
        if (!c.output.contains('\0'))
            EXPECT_EQ(byGrep.standardOutput, c.lines) << c.name;
        else
            EXPECT_FALSE(byGrep.standardOutput.contains("Key ID")) << c.name;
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
