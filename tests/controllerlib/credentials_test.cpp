#include "credentials/credentials.h"
#include "credentials/obscure.h"
#include "crypto/publickeycontext.h"

#include "crypto_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cryptotest;
using zrsrv::crypto::PublicKeyContext;

std::string Take(char *text)
{
    std::string copy = text ? text : "<null>";
    FreeMem(text);
    return copy;
}

Credentials Blank()
{
    Credentials c;
    memset(&c, 0, sizeof c);
    return c;
}

TEST(ProcessCredentials, SimpleTypes)
{
    PublicKeyContext callerContext;
    struct Row {
        const char *name;
        uint32_t type;
        ZRSRV_RC expected;
        uint32_t setType;
    } rows[] = {
        {"default", KIVO_CredentialType_Default, ZRSRV_RC_Success, KIVO_CredentialType_None},
        {"none", KIVO_CredentialType_None, ZRSRV_RC_Success, KIVO_CredentialType_None},
        {"system service", KIVO_CredentialType_SystemService, ZRSRV_RC_NotSupported, KIVO_CredentialType_SystemService},
        {"stored", KIVO_CredentialType_Stored, ZRSRV_RC_NotSupported, KIVO_CredentialType_Stored},
        {"smart card", KIVO_CredentialType_SmartCard, ZRSRV_RC_NotSupported, 0},
        {"user without name", KIVO_CredentialType_UserAndPassword, ZRSRV_RC_InvalidParameter, 0},
        {"key context missing", KIVO_CredentialType_PublicKey, ZRSRV_RC_InvalidParameter, 0},
        {"unknown", 10, ZRSRV_RC_InvalidParameter, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Credentials c = Blank();
        c.CredentialType = row.type;
        CredentialSet set;
        memset(&set, 0xA5, sizeof set);
        EXPECT_EQ(ProcessCredentials(c, set), row.expected);
        EXPECT_EQ(set.CredentialType, row.setType);
        FreeCredentials(set);
        EXPECT_EQ(set.CredentialType, 0u);
    }

    Credentials c = Blank();
    c.CredentialType = KIVO_CredentialType_PublicKey;
    c.pKeyContext = &callerContext;
    CredentialSet set;
    ASSERT_EQ(ProcessCredentials(c, set), ZRSRV_RC_Success);
    EXPECT_EQ(set.pKeyContext, &callerContext);
    EXPECT_EQ(set.bKeyContextNotOwned, 1u);
    FreeCredentials(set); // must leave the caller's context alone

    c = Blank();
    c.CredentialType = KIVO_CredentialType_SessionToken;
    strcpy(c.szToken, "token-123");
    c.cbToken = 9;
    ASSERT_EQ(ProcessCredentials(c, set), ZRSRV_RC_Success);
    EXPECT_EQ(set.CredentialType, KIVO_CredentialType_SessionToken);
    EXPECT_STREQ(set.szToken, "token-123");
    EXPECT_EQ(set.cbToken, 9u);
    FreeCredentials(set);
    c.cbToken = 200; // longer than the record can hold
    EXPECT_EQ(ProcessCredentials(c, set), ZRSRV_RC_InvalidParameter);
}

TEST(ProcessCredentials, UserAndPasswordAreKeptObscured)
{
    char user[] = "admin", password[] = "s3cret";
    Credentials c = Blank();
    c.CredentialType = KIVO_CredentialType_UserAndPassword;
    c.pszUserName = user;
    c.pszPassword = password;
    CredentialSet set;
    ASSERT_EQ(ProcessCredentials(c, set), ZRSRV_RC_Success);
    EXPECT_EQ(set.CredentialType, KIVO_CredentialType_ObscuredUserAndPassword);
    EXPECT_STRNE(set.pszUserName, user);
    EXPECT_EQ(strstr(set.pszPassword, password), nullptr);
    EXPECT_EQ(Take(UnobscureString(set.pszUserName)), "admin");
    EXPECT_EQ(Take(UnobscureString(set.pszPassword)), "s3cret");

    // Already obscured texts are copied as they are.
    Credentials obscured = Blank();
    obscured.CredentialType = KIVO_CredentialType_ObscuredUserAndPassword;
    obscured.pszUserName = set.pszUserName;
    obscured.pszPassword = set.pszPassword;
    CredentialSet copy;
    ASSERT_EQ(ProcessCredentials(obscured, copy), ZRSRV_RC_Success);
    EXPECT_STREQ(copy.pszUserName, set.pszUserName);
    EXPECT_NE(copy.pszUserName, set.pszUserName);
    FreeCredentials(copy);
    FreeCredentials(set);
    EXPECT_EQ(set.pszUserName, nullptr);

    c.pszPassword = nullptr;
    EXPECT_EQ(ProcessCredentials(c, set), ZRSRV_RC_InvalidParameter);
}

class CertificateCredentials : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(zrsrv::crypto::Initialize(), ZRSRV_RC_Success);
        s_key = new Key(RsaKey(2048));
        s_cert = new Cert(MakeCert(*s_key, CertSpec(), nullptr, *s_key));
    }
    static void TearDownTestSuite()
    {
        delete s_cert;
        delete s_key;
    }
    static Key *s_key;
    static Cert *s_cert;
    TempDir m_dir;
};
Key *CertificateCredentials::s_key;
Cert *CertificateCredentials::s_cert;

TEST_F(CertificateCredentials, EveryWayOfNamingACertificate)
{
    const std::string certFile = m_dir.file("client.pem"), keyFile = m_dir.file("client.key"),
                      otherKeyFile = m_dir.file("other.key"), pfxFile = m_dir.file("client.pfx"),
                      legacyPfxFile = m_dir.file("legacy.pfx");
    WriteFile(certFile, CertPem(*s_cert));
    WriteFile(keyFile, KeyPem(*s_key, "kpw"));
    WriteFile(otherKeyFile, KeyPem(RsaKey(1024)));
    const Bytes pfx = Pfx(*s_key, *s_cert, "pfx-pw", false);
    WriteFile(pfxFile, pfx);
    WriteFile(legacyPfxFile, Pfx(*s_key, *s_cert, "pfx-pw", true));
    const Bytes certDer = CertDer(*s_cert), keyDer = KeyPkcs8Der(*s_key);
    char *obscuredPassword = ObscureString("pfx-pw");
    std::string missing = m_dir.file("missing.pfx");

    struct Row {
        const char *name;
        const char *certificateName;
        const char *pfxFile;
        const char *certificateFile;
        const char *keyFile;
        const char *keyPassword;
        bool encodedPassword;
        bool pfxInMemory;
        bool pairInMemory;
        ZRSRV_RC expected;
    } rows[] = {
        {"PFX file", nullptr, pfxFile.c_str(), nullptr, nullptr, "pfx-pw", false, false, false, ZRSRV_RC_Success},
        {"legacy PFX file", nullptr, legacyPfxFile.c_str(), nullptr, nullptr, "pfx-pw", false, false, false,
         ZRSRV_RC_Success},
        {"PFX with obscured password", nullptr, pfxFile.c_str(), nullptr, nullptr, obscuredPassword, true, false,
         false, ZRSRV_RC_Success},
        {"PFX in memory", nullptr, nullptr, nullptr, nullptr, "pfx-pw", false, true, false, ZRSRV_RC_Success},
        {"certificate and key files", nullptr, nullptr, certFile.c_str(), keyFile.c_str(), "kpw", false, false,
         false, ZRSRV_RC_Success},
        {"certificate and key in memory", nullptr, nullptr, nullptr, nullptr, nullptr, false, false, true,
         ZRSRV_RC_Success},
        {"PFX wrong password", nullptr, pfxFile.c_str(), nullptr, nullptr, "nope", false, false, false,
         ZRSRV_RC_AccessDenied},
        {"PFX file missing", nullptr, missing.c_str(), nullptr, nullptr, "pfx-pw", false, false, false,
         ZRSRV_RC_AccessDenied},
        {"key of another certificate", nullptr, nullptr, certFile.c_str(), otherKeyFile.c_str(), nullptr, false,
         false, false, ZRSRV_RC_AccessDenied},
        {"certificate file only", nullptr, nullptr, certFile.c_str(), nullptr, nullptr, false, false, false,
         ZRSRV_RC_InvalidParameter},
        {"named certificate", "My Cert", nullptr, nullptr, nullptr, nullptr, false, false, false,
         ZRSRV_RC_NotSupported},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Credentials c = Blank();
        c.CredentialType = KIVO_CredentialType_Certificate;
        c.pszCertificateName = const_cast<char *>(row.certificateName);
        c.pszPfxFile = const_cast<char *>(row.pfxFile);
        c.pszCertificateFile = const_cast<char *>(row.certificateFile);
        c.pszPrivateKeyFile = const_cast<char *>(row.keyFile);
        c.pszKeyPassword = const_cast<char *>(row.keyPassword);
        c.bKeyPasswordEncoded = row.encodedPassword;
        if (row.pfxInMemory) {
            c.pPfxData = pfx.data();
            c.cbPfxData = static_cast<uint32_t>(pfx.size());
        }
        if (row.pairInMemory) {
            c.pCertificateData = certDer.data();
            c.cbCertificateData = static_cast<uint32_t>(certDer.size());
            c.pPrivateKeyData = keyDer.data();
            c.cbPrivateKeyData = static_cast<uint32_t>(keyDer.size());
        }
        CredentialSet set;
        EXPECT_EQ(ProcessCredentials(c, set), row.expected);
        if (row.expected == ZRSRV_RC_Success) {
            EXPECT_EQ(set.CredentialType, KIVO_CredentialType_PublicKey);
            ASSERT_NE(set.pKeyContext, nullptr);
            EXPECT_EQ(set.bKeyContextNotOwned, 0u);
            EXPECT_TRUE(set.pKeyContext->HasCertificate());
            EXPECT_TRUE(set.pKeyContext->HasPrivateKey());
        } else {
            // A failed certificate set is released again.
            EXPECT_EQ(set.CredentialType, 0u);
            EXPECT_EQ(set.pKeyContext, nullptr);
        }
        FreeCredentials(set);
    }
    FreeMem(obscuredPassword);
}

class CredentialFile : public ::testing::Test {
protected:
    TempDir m_dir;
};

TEST_F(CredentialFile, LoadsDirectivesInAnyCase)
{
    struct Row {
        const char *name;
        const char *content;
        ZRSRV_RC expected;
        uint32_t type;
        const char *user;
        const char *password;
    } rows[] = {
        {"encoded, mixed case, blanks", "# comment\n; other comment\n\n  CredFmt = encoded \r\nUSER= dXNlcg \nPassWord =cHc=\n",
         ZRSRV_RC_Success, KIVO_CredentialType_ObscuredUserAndPassword, "dXNlcg", "cHc="},
        {"plain by default, later lines win", "user=first\nuser=second\npassword=pw\nnoise line\nother=1\n",
         ZRSRV_RC_Success, KIVO_CredentialType_UserAndPassword, "second", "pw"},
        {"bad format ignored", "credfmt=rot13\nuser=u\npassword=p", ZRSRV_RC_Success,
         KIVO_CredentialType_UserAndPassword, "u", "p"},
        {"password missing", "credfmt=encoded\nuser=dXNlcg\n", ZRSRV_RC_InvalidData, 0, nullptr, nullptr},
        {"empty", "", ZRSRV_RC_InvalidData, 0, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = m_dir.file("creds");
        WriteFile(path, std::string(row.content));
        Credentials c = Blank();
        EXPECT_EQ(LoadCredentialsFromFile(c, path.c_str()), row.expected);
        EXPECT_EQ(c.CredentialType, row.type);
        if (row.user) {
            EXPECT_STREQ(c.pszUserName, row.user);
            EXPECT_STREQ(c.pszPassword, row.password);
        } else {
            const Credentials blank = Blank();
            EXPECT_EQ(0, memcmp(&c, &blank, sizeof c)); // left empty
        }
        FreeCredentials(c);
    }
    Credentials c = Blank();
    EXPECT_EQ(LoadCredentialsFromFile(c, m_dir.file("absent").c_str()), ZRSRV_RC_GeneralFailure);
    EXPECT_EQ(LoadCredentialsFromFile(c, nullptr), ZRSRV_RC_GeneralFailure);
}

mode_t ModeOf(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

TEST_F(CredentialFile, SaveReplacesTheFileWithMode0600AndRoundTrips)
{
    const std::string path = m_dir.file("zol.cred");
    // An older, world-readable file with another secret in it.
    WriteFile(path, std::string("user=old\npassword=old-secret\n"));
    chmod(path.c_str(), 0644);

    char user[] = "operator", password[] = "n3w-secret";
    Credentials c = Blank();
    c.CredentialType = KIVO_CredentialType_UserAndPassword;
    c.pszUserName = user;
    c.pszPassword = password;
    ASSERT_EQ(SaveCredentialsToFile(c, path.c_str()), ZRSRV_RC_Success);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Entries(m_dir.path()), std::vector<std::string>{"zol.cred"}); // no temporary left

    const std::string content = ReadFile(path);
    // Whole texts of the old file: its short words could turn up inside the
    // random obscured forms.
    EXPECT_EQ(content.find("old-secret"), std::string::npos);
    EXPECT_EQ(content.find("user=old\n"), std::string::npos);
    EXPECT_EQ(content.find(password), std::string::npos);
    EXPECT_EQ(content.rfind("# Management processor credentials\ncredfmt=encoded\nuser=", 0), 0u);

    Credentials loaded = Blank();
    ASSERT_EQ(LoadCredentialsFromFile(loaded, path.c_str()), ZRSRV_RC_Success);
    EXPECT_EQ(loaded.CredentialType, KIVO_CredentialType_ObscuredUserAndPassword);
    EXPECT_EQ(content, std::string("# Management processor credentials\ncredfmt=encoded\nuser=") +
                           loaded.pszUserName + "\npassword=" + loaded.pszPassword + "\n");
    EXPECT_EQ(Take(UnobscureString(loaded.pszUserName)), "operator");
    EXPECT_EQ(Take(UnobscureString(loaded.pszPassword)), "n3w-secret");

    // Obscured texts are written as they are: the content is exact.
    ASSERT_EQ(SaveCredentialsToFile(loaded, path.c_str()), ZRSRV_RC_Success);
    EXPECT_EQ(ReadFile(path), content);
    EXPECT_EQ(ModeOf(path), 0600u);
    FreeCredentials(loaded);
}

TEST_F(CredentialFile, SaveRefusals)
{
    Credentials c = Blank();
    c.CredentialType = KIVO_CredentialType_Certificate;
    EXPECT_EQ(SaveCredentialsToFile(c, m_dir.file("x").c_str()), ZRSRV_RC_InvalidData);
    char user[] = "u", password[] = "p";
    c.CredentialType = KIVO_CredentialType_UserAndPassword;
    c.pszUserName = user;
    c.pszPassword = password;
    EXPECT_EQ(SaveCredentialsToFile(c, m_dir.file("no/such/dir/x").c_str()), ZRSRV_RC_GeneralFailure);
    EXPECT_TRUE(Entries(m_dir.path()).empty());
}

// Owns a mutable argument vector like main's.
struct Args {
    explicit Args(std::vector<std::string> words) : storage(std::move(words))
    {
        for (std::string &w : storage)
            pointers.push_back(&w[0]);
        pointers.push_back(nullptr);
        argc = static_cast<int>(storage.size());
        argv = pointers.data();
    }
    std::vector<std::string> storage;
    std::vector<char *> pointers;
    int argc;
    char **argv;
};

struct ParseRow {
    const char *name;
    std::vector<std::string> words;
    uint32_t mask;
    ZRSRV_RC expected;
    uint32_t type;
    std::vector<std::string> kept;
};

void PrintTo(const ParseRow &c, std::ostream *os) { *os << c.name; }

class ParseCredentialsTable : public ::testing::TestWithParam<ParseRow> {
};

TEST_P(ParseCredentialsTable, SwitchesTypesAndKeptWords)
{
    const ParseRow &row = GetParam();
    Args args(row.words);
    char **original = args.argv;
    Credentials c = Blank();
    EXPECT_EQ(ParseCredentials(c, args.argc, args.argv, row.mask), row.expected);
    if (row.expected == ZRSRV_RC_Success) {
        EXPECT_EQ(c.CredentialType, row.type);
        std::vector<std::string> kept(args.argv, args.argv + args.argc);
        EXPECT_EQ(kept, row.kept);
        EXPECT_EQ(args.argv[args.argc], nullptr);
        FreeMem(args.argv);
    } else {
        // A failed parse keeps nothing and leaves the caller's vector.
        EXPECT_EQ(args.argv, original);
        EXPECT_EQ(args.argc, static_cast<int>(row.words.size()));
        EXPECT_EQ(c.CredentialType, 0u);
    }
    FreeCredentials(c);
}

const ParseRow kParseRows[] = {
    {"UserAndPassword", {"prog", "-user", "admin", "-pw", "secret", "file.txt"}, 0, ZRSRV_RC_Success,
     KIVO_CredentialType_UserAndPassword, {"prog", "file.txt"}},
    {"DoubleDashAnyCase", {"prog", "--ZolUser", "a", "--P", "b"}, 0, ZRSRV_RC_Success,
     KIVO_CredentialType_UserAndPassword, {"prog"}},
    {"UserAtEnd", {"prog", "-user"}, 0, ZRSRV_RC_MissingParameter, 0, {}},
    {"SingleDashDisabled", {"prog", "-user", "a", "--pw", "b"}, 1, ZRSRV_RC_Success,
     KIVO_CredentialType_UserAndPassword, {"prog", "-user", "a"}},
    {"ShortFormDisabled", {"prog", "-u", "a", "-bmcuser", "b", "-pw", "c"}, 1u << 1, ZRSRV_RC_Success,
     KIVO_CredentialType_UserAndPassword, {"prog", "-u", "a"}},
    {"UnknownAndLoneDashKept", {"prog", "-", "-verbose", "--", "x"}, 0, ZRSRV_RC_Success, 0,
     {"prog", "-", "-verbose", "--", "x"}},
    {"EncodedBeforeUser", {"prog", "-enc", "-user", "dQ==", "-pw", "cA=="}, 0, ZRSRV_RC_Success,
     KIVO_CredentialType_ObscuredUserAndPassword, {"prog"}},
    {"EncodedAfterUser", {"prog", "-user", "dQ==", "-credfmt", "encoded", "-pw", "cA=="}, 0, ZRSRV_RC_Success,
     KIVO_CredentialType_ObscuredUserAndPassword, {"prog"}},
    {"PlainAfterEncoded", {"prog", "-enc", "-credfmt", "plain"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"UnknownFormat", {"prog", "-credfmt", "rot13"}, 0, ZRSRV_RC_InvalidParameter, 0, {}},
    {"NoSecurity", {"prog", "-nosec", "go"}, 0, ZRSRV_RC_Success, KIVO_CredentialType_None, {"prog", "go"}},
    {"NoSecurityAfterUser", {"prog", "-user", "a", "-nosec"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"UserAfterNoSecurity", {"prog", "-nosec", "-user", "a"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"CertificateAndKey", {"prog", "-cert", "c.pem", "-key", "k.pem", "-kp", "pw"}, 0, ZRSRV_RC_Success,
     KIVO_CredentialType_Certificate, {"prog"}},
    {"CertificateWithoutKey", {"prog", "-cert", "c.pem"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"PfxWithCertificate", {"prog", "-pfx", "p.pfx", "-cert", "c", "-key", "k"}, 0, ZRSRV_RC_ConflictingOptions,
     0, {}},
    {"NamedCertificateWithKey", {"prog", "-nc", "name", "-key", "k"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"PfxAlone", {"prog", "-bmcpfx", "p.pfx", "-kp", "pw"}, 0, ZRSRV_RC_Success, KIVO_CredentialType_Certificate,
     {"prog"}},
    {"CertificateAfterUser", {"prog", "-user", "a", "-pfx", "p"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"SmartCard", {"prog", "-cac"}, 0, ZRSRV_RC_Success, KIVO_CredentialType_SmartCard, {"prog"}},
    {"SmartCardThenUser", {"prog", "-smartcard", "-user", "a"}, 0, ZRSRV_RC_ConflictingOptions, 0, {}},
    {"Token", {"prog", "-st", "abc123", "cmd"}, 0, ZRSRV_RC_Success, KIVO_CredentialType_SessionToken,
     {"prog", "cmd"}},
    {"TokenTooLong", {"prog", "-sessiontoken", std::string(97, 't')}, 0, ZRSRV_RC_InvalidParameter, 0, {}},
    {"CredentialFileMissing", {"prog", "-c", "/nonexistent/creds"}, 0, ZRSRV_RC_GeneralFailure, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Switches, ParseCredentialsTable, ::testing::ValuesIn(kParseRows),
                         [](const ::testing::TestParamInfo<ParseRow> &info) { return std::string(info.param.name); });

TEST(ParseCredentials, SecretsAreCopiedThenHiddenInTheCallersVector)
{
    Args args({"prog", "-user", "admin", "-pw", "secret", "-st", "tok", "x"});
    Credentials c = Blank();
    // -st conflicts with the user type: this run stops there.
    EXPECT_EQ(ParseCredentials(c, args.argc, args.argv, 0), ZRSRV_RC_ConflictingOptions);
    EXPECT_EQ(args.storage[2], "XXXXX");
    EXPECT_EQ(args.storage[4], "XXXXXX");
    FreeCredentials(c);

    Args user({"prog", "-user", "admin", "-pw", "secret"});
    ASSERT_EQ(ParseCredentials(c, user.argc, user.argv, 0), ZRSRV_RC_Success);
    EXPECT_STREQ(c.pszUserName, "admin");
    EXPECT_STREQ(c.pszPassword, "secret");
    EXPECT_EQ(user.storage[2], "XXXXX");
    EXPECT_EQ(user.storage[4], "XXXXXX");
    FreeMem(user.argv);
    FreeCredentials(c);

    Args token({"prog", "-st", "tok-1"});
    ASSERT_EQ(ParseCredentials(c, token.argc, token.argv, 0), ZRSRV_RC_Success);
    EXPECT_STREQ(c.szToken, "tok-1");
    EXPECT_EQ(c.cbToken, 5u);
    EXPECT_EQ(token.storage[2], "XXXXX");
    FreeMem(token.argv);
    FreeCredentials(c);

    Args cert({"prog", "-enc", "-pfx", "p.pfx", "-kp", "a3A="});
    ASSERT_EQ(ParseCredentials(c, cert.argc, cert.argv, 0), ZRSRV_RC_Success);
    EXPECT_STREQ(c.pszPfxFile, "p.pfx");
    EXPECT_STREQ(c.pszKeyPassword, "a3A=");
    EXPECT_EQ(c.bKeyPasswordEncoded, 1u);
    EXPECT_EQ(cert.storage[5], "XXXX");
    EXPECT_EQ(cert.storage[3], "p.pfx"); // file names stay readable
    FreeMem(cert.argv);
    FreeCredentials(c);
}

TEST(ParseCredentials, SecretsAreHiddenEvenWhenTheirSwitchIsRefused)
{
    // A failed parse usually ends the program with a message, but until it
    // does, the process's arguments are readable by others.
    const std::string longToken(97, 't');
    struct Row {
        const char *name;
        std::vector<std::string> words;
        ZRSRV_RC expected;
        size_t secret; // index of the word that must be hidden
    } rows[] = {
        {"password after a certificate", {"prog", "-pfx", "p.pfx", "-pw", "secret"}, ZRSRV_RC_ConflictingOptions, 4},
        {"user after a token", {"prog", "-st", "tok", "-user", "admin"}, ZRSRV_RC_ConflictingOptions, 4},
        {"key password after a user", {"prog", "-user", "a", "-kp", "keypw"}, ZRSRV_RC_ConflictingOptions, 4},
        {"token after a user", {"prog", "-user", "a", "-st", "tok"}, ZRSRV_RC_ConflictingOptions, 4},
        {"token too long", {"prog", "-st", longToken}, ZRSRV_RC_InvalidParameter, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Args args(row.words);
        Credentials c = Blank();
        EXPECT_EQ(ParseCredentials(c, args.argc, args.argv, 0), row.expected);
        EXPECT_EQ(args.storage[row.secret], std::string(row.words[row.secret].size(), 'X'));
        FreeCredentials(c);
    }
}

TEST(ParseCredentials, CredentialFileSwitchLoadsAndLaterSwitchesRefine)
{
    TempDir dir;
    const std::string path = dir.file("creds");
    WriteFile(path, std::string("user=fromfile\npassword=pw\n"));
    Args args({"prog", "-c", path, "-user", "override"});
    Credentials c = Blank();
    ASSERT_EQ(ParseCredentials(c, args.argc, args.argv, 0), ZRSRV_RC_Success);
    EXPECT_EQ(c.CredentialType, KIVO_CredentialType_UserAndPassword);
    EXPECT_STREQ(c.pszUserName, "override");
    EXPECT_STREQ(c.pszPassword, "pw");
    EXPECT_EQ(args.argc, 1);
    FreeMem(args.argv);
    FreeCredentials(c);
}

TEST(ParseCredentials, ArgumentHelpers)
{
    Args args({"prog", "a", "bc"});
    int index = 0;
    EXPECT_STREQ(NextArgument(args.argc, args.argv, index), "a");
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(NextArgument(args.argc, args.argv, index), "bc");
    EXPECT_EQ(NextArgument(args.argc, args.argv, index), nullptr);
    EXPECT_EQ(index, 2);
    HideArgument(args.argv, 2);
    EXPECT_EQ(args.storage[2], "XX");
}

} // namespace
