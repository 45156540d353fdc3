/*
 * Runs the certificate and key handling of PublicKeyContext against real keys, certificates and
 * PFX blobs that the fixture helpers generate during the run. Contexts are filled by importing a
 * certificate, then a private key, or both at once from a PFX, and the tests check the return code
 * as well as the state left behind. Two fixtures initialise the crypto layer before each test; one
 * also owns a CA and leaf pair, and a further fixture derived from it redirects trust file lookup
 * to a temporary root. That last part changes process-wide settings, so its teardown has to undo
 * them before other tests run.
 */
#include "crypto/crypto.h"
#include "crypto/publickeycontext.h"

#include "crypto_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using namespace zrsrv::crypto;
using namespace cryptotest;

// The key and certificate pointers are static, so they belong to the whole suite and not to one
// test. A derived fixture inherits the two static suite hooks, and googletest calls them again for
// its suite. This works because suites run one after another: the first pair is deleted before the
// second is created.
class PublicKey : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body. The call is repeated before each
    // test in the same process, so Initialize must also succeed when it has already run.
    void SetUp() override { ASSERT_EQ(Initialize(), ZRSRV_RC_Success); }

    // One CA and one P-384 leaf it signed, shared by the tests that only need
    // some valid pair.
    static void SetUpTestSuite()
    {
        // Order matters: the CA key must exist before the CA certificate, and both before the
        // leaf, which is signed with them. The CA passes no issuer and signs with its own key,
        // which makes it self-signed; a later test relies on that.
        s_caKey = new Key(EcKey("secp384r1"));
        CertSpec caSpec;
        caSpec.commonName = "Pevra Test CA";
        caSpec.ca = true;
        s_ca = new Cert(MakeCert(*s_caKey, caSpec, nullptr, *s_caKey));
        s_leafKey = new Key(EcKey("secp384r1"));
        // The digest is named explicitly because the signature algorithm test expects ALG_SHA384
        // from this certificate.
        s_leaf = new Cert(MakeCert(*s_leafKey, CertSpec(), s_ca, *s_caKey, "SHA384"));
    }
    static void TearDownTestSuite()
    {
        // The pointers are not cleared, so they must not be used until SetUpTestSuite assigns them
        // again.
        delete s_leaf;
        delete s_leafKey;
        delete s_ca;
        delete s_caKey;
    }

    static Key *s_caKey, *s_leafKey;
    static Cert *s_ca, *s_leaf;
};
Key *PublicKey::s_caKey, *PublicKey::s_leafKey;
Cert *PublicKey::s_ca, *PublicKey::s_leaf;

// One generated test case. The bits field is read only when family is "RSA", so the curve rows
// carry 0 there.
struct KeyRow {
    const char *name;
    const char *family; // "RSA" or a curve name
    int bits;
    uint32_t expected; // 0: refused
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of KeyRow. Without it, failure messages would show the raw bytes of the struct.
void PrintTo(const KeyRow &c, std::ostream *os) { *os << c.name; }

class KeyClassification : public ::testing::TestWithParam<KeyRow> {
protected:
    void SetUp() override { ASSERT_EQ(Initialize(), ZRSRV_RC_Success); }
};

// Each row puts its key into a fresh certificate and imports that. The issuer is always a P-384
// key, so the subject key is the only thing that differs between accepted and refused rows.
TEST_P(KeyClassification, AcceptsOnlyTheSupportedKeys)
{
    const KeyRow &row = GetParam();
    // Only the public key is classified, so RSA keys need no primes: that
    // keeps 4096 bits fast.
    Key key = strcmp(row.family, "RSA") == 0 ? RsaPublicKey(row.bits) : EcKey(row.family);
    Key signer = EcKey("secp384r1");
    CertSpec issuerSpec;
    issuerSpec.commonName = "Issuer";
    Cert issuer = MakeCert(signer, issuerSpec, nullptr, signer);
    Cert cert = MakeCert(key, CertSpec(), &issuer, signer);
    const Bytes der = CertDer(cert);
    PublicKeyContext context;
    const ZRSRV_RC rc = context.ImportCertificate(der.data(), der.size(), ENCODING_DER);
    // The expected value doubles as the selector: nonzero means the import succeeds with that key
    // type, 0 means it is refused. For example, Rsa2048 takes this branch and Rsa3072Refused the
    // other.
    if (row.expected) {
        EXPECT_EQ(rc, ZRSRV_RC_Success);
        EXPECT_EQ(context.GetKeyType(), row.expected);
        EXPECT_TRUE(context.HasCertificate());
        EXPECT_TRUE(context.HasPublicKey());
        EXPECT_FALSE(context.HasPrivateKey());
    } else {
        // The certificate itself is well formed, so the refusal is reported as an algorithm error,
        // unlike the data format error that unreadable input gives elsewhere in these tests.
        EXPECT_EQ(rc, ZRSRV_RC_InvalidAlgorithm);
        EXPECT_EQ(context.GetKeyType(), 0u);
        // Nothing half-imported stays behind; another certificate may follow.
        EXPECT_FALSE(context.HasCertificate());
        EXPECT_FALSE(context.HasPublicKey());
    }
}

// The last argument turns the row name into the test name suffix. Names must therefore be unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyClassification,
    ::testing::Values(KeyRow{"Rsa1024", "RSA", 1024, ALG_RSA1024}, KeyRow{"Rsa2048", "RSA", 2048, ALG_RSA2048},
                      KeyRow{"Rsa4096", "RSA", 4096, ALG_RSA4096}, KeyRow{"EcP384", "secp384r1", 0, ALG_EC_P384},
                      KeyRow{"Rsa3072Refused", "RSA", 3072, 0}, KeyRow{"EcP256Refused", "prime256v1", 0, 0},
                      KeyRow{"EcP521Refused", "secp521r1", 0, 0}),
    [](const ::testing::TestParamInfo<KeyRow> &info) { return std::string(info.param.name); });

TEST_F(PublicKey, CertificateEncodingsAndExport)
{
    const std::string pem = CertPem(*s_leaf);
    const Bytes der = CertDer(*s_leaf);

    PublicKeyContext fromPem, fromDer, wrongEncoding, garbage;
    EXPECT_EQ(fromPem.ImportCertificate(pem.data(), pem.size(), ENCODING_AUTO), ZRSRV_RC_Success);
    EXPECT_EQ(fromDer.ImportCertificate(der.data(), der.size(), ENCODING_AUTO), ZRSRV_RC_Success);
    EXPECT_EQ(wrongEncoding.ImportCertificate(pem.data(), pem.size(), ENCODING_DER), ZRSRV_RC_InvalidDataFormat);
    // 19 is the full length of the text. It begins like PEM but holds no complete block, so
    // automatic detection must still end in a format error.
    EXPECT_EQ(garbage.ImportCertificate("-----BEGIN nonsense", 19, ENCODING_AUTO), ZRSRV_RC_InvalidDataFormat);
    // The data is valid; the call fails because the context already holds a certificate. The
    // export below shows that the first certificate survives the refused import.
    EXPECT_EQ(fromPem.ImportCertificate(der.data(), der.size(), ENCODING_DER), ZRSRV_RC_InvalidOperation);

    unsigned char out[4096];
    // The length argument works both ways: it gives the buffer capacity on entry and holds the
    // written size after success. It must be set again before a call that needs the full capacity.
    size_t length = sizeof out;
    ASSERT_EQ(fromPem.ExportCertificate(out, length, ENCODING_DER), ZRSRV_RC_Success);
    EXPECT_EQ(Bytes(out, out + length), der);
    // One byte less than needed is the closest failing case, and it must be refused even though
    // the real buffer is larger.
    length = der.size() - 1;
    EXPECT_EQ(fromPem.ExportCertificate(out, length, ENCODING_DER), ZRSRV_RC_InvalidSize);
    length = sizeof out;
    EXPECT_EQ(fromPem.ExportCertificate(out, length, ENCODING_PEM), ZRSRV_RC_InvalidDataFormat);
    EXPECT_EQ(garbage.ExportCertificate(out, length, ENCODING_DER), ZRSRV_RC_GeneralFailure);

    // Starting from 99 shows that a failed call writes zeros to both outputs and does not merely
    // leave them alone.
    uint32_t family = 99, digest = 99;
    EXPECT_EQ(garbage.GetSignatureAlgorithm(family, digest), ZRSRV_RC_GeneralFailure);
    EXPECT_EQ(family, 0u);
    EXPECT_EQ(digest, 0u);
    ASSERT_EQ(fromPem.GetSignatureAlgorithm(family, digest), ZRSRV_RC_Success);
    EXPECT_EQ(family, KEYFAMILY_EC);
    EXPECT_EQ(digest, ALG_SHA384);

    Key rsa = RsaKey(2048);
    Cert rsaCert = MakeCert(rsa, CertSpec(), nullptr, rsa, "SHA512");
    const Bytes rsaDer = CertDer(rsaCert);
    PublicKeyContext rsaContext;
    // The encoding is left to the default argument here, with DER input. The PFX test passes PEM
    // the same way, so the default has to accept both.
    ASSERT_EQ(rsaContext.ImportCertificate(rsaDer.data(), rsaDer.size()), ZRSRV_RC_Success);
    ASSERT_EQ(rsaContext.GetSignatureAlgorithm(family, digest), ZRSRV_RC_Success);
    EXPECT_EQ(family, KEYFAMILY_RSA);
    EXPECT_EQ(digest, ALG_SHA512);
}

TEST_F(PublicKey, PrivateKeyImportInEveryForm)
{
    const Bytes der = CertDer(*s_leaf);
    const std::string plainPem = KeyPem(*s_leafKey);
    const std::string lockedPem = KeyPem(*s_leafKey, "pem-secret");
    const Bytes plainDer = KeyPkcs8Der(*s_leafKey);
    const Bytes lockedDer = KeyPkcs8Der(*s_leafKey, "der-secret");
    // A valid key on the same curve as the leaf's, so its row can fail only because the key does
    // not belong to the certificate.
    const Bytes otherDer = KeyPkcs8Der(EcKey("secp384r1"));

    // The data pointers refer to the buffers declared above, which must stay alive and unchanged
    // while the table is in use.
    struct Row {
        const char *name;
        const void *data;
        size_t length;
        const char *password;
        ZRSRV_RC expected;
    } rows[] = {
        {"plain PEM", plainPem.data(), plainPem.size(), nullptr, ZRSRV_RC_Success},
        {"encrypted PEM", lockedPem.data(), lockedPem.size(), "pem-secret", ZRSRV_RC_Success},
        {"plain PKCS #8", plainDer.data(), plainDer.size(), nullptr, ZRSRV_RC_Success},
        {"encrypted PKCS #8", lockedDer.data(), lockedDer.size(), "der-secret", ZRSRV_RC_Success},
        {"wrong password", lockedDer.data(), lockedDer.size(), "nope", ZRSRV_RC_InvalidDataFormat},
        // No password for an encrypted key fails instead of prompting.
        {"missing password", lockedPem.data(), lockedPem.size(), nullptr, ZRSRV_RC_InvalidDataFormat},
        {"another key", otherDer.data(), otherDer.size(), nullptr, ZRSRV_RC_InvalidDataFormat},
        {"garbage", "garbage", 7, nullptr, ZRSRV_RC_InvalidDataFormat},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PublicKeyContext context;
        // The certificate has to come first, because the key is matched against it. A new context
        // per row is needed since a context that has a private key refuses another.
        ASSERT_EQ(context.ImportCertificate(der.data(), der.size()), ZRSRV_RC_Success);
        EXPECT_EQ(context.ImportPrivateKey(row.data, row.length, row.password), row.expected);
        EXPECT_EQ(context.HasPrivateKey(), row.expected == ZRSRV_RC_Success);
        if (row.expected == ZRSRV_RC_Success) {
            EXPECT_NE(context.GetPrivateKeyHandle(), nullptr);
            // Even the identical key is refused the second time: the error concerns the state of
            // the context, not the data.
            EXPECT_EQ(context.ImportPrivateKey(row.data, row.length, row.password), ZRSRV_RC_InvalidOperation);
        }
    }
    PublicKeyContext empty;
    EXPECT_EQ(empty.ImportPrivateKey(plainDer.data(), plainDer.size(), nullptr), ZRSRV_RC_InvalidOperation);
}

TEST_F(PublicKey, PfxImportModernAndLegacy)
{
    Key rsa = RsaKey(2048);
    Cert cert = MakeCert(rsa, CertSpec(), nullptr, rsa);
    // The final argument selects the older encryption for the container. Both blobs hold the same
    // key and certificate, so the rows differ only in container protection and password.
    const Bytes modern = Pfx(rsa, cert, "pfx-secret", false);
    const Bytes legacy = Pfx(rsa, cert, "pfx-secret", true);
    const std::string pem = CertPem(cert);

    struct Row {
        const char *name;
        const Bytes *data;
        const char *password;
        ZRSRV_RC expected;
    } rows[] = {
        {"modern", &modern, "pfx-secret", ZRSRV_RC_Success},
        {"legacy RC2 and 3DES", &legacy, "pfx-secret", ZRSRV_RC_Success},
        {"wrong password", &modern, "wrong", ZRSRV_RC_InvalidDataFormat},
        {"legacy, wrong password", &legacy, "wrong", ZRSRV_RC_InvalidDataFormat},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PublicKeyContext context;
        EXPECT_EQ(context.ImportPFX(row.data->data(), row.data->size(), row.password, ENCODING_DER), row.expected);
        const bool ok = row.expected == ZRSRV_RC_Success;
        // Import is all or nothing: a wrong password must leave neither the certificate nor the
        // key in the context.
        EXPECT_EQ(context.HasCertificate(), ok);
        EXPECT_EQ(context.HasPrivateKey(), ok);
        if (ok) {
            EXPECT_EQ(context.GetKeyType(), ALG_RSA2048);
        }
    }
    // One context goes through three failing imports and then accepts a certificate, which shows
    // that the failures left it empty. The last PFX import has the right data and password and is
    // refused only because the context is now occupied.
    PublicKeyContext context;
    EXPECT_EQ(context.ImportPFX(pem.data(), pem.size(), "x", ENCODING_AUTO), ZRSRV_RC_InvalidDataFormat);
    EXPECT_EQ(context.ImportPFX(modern.data(), modern.size(), "pfx-secret", ENCODING_PEM),
              ZRSRV_RC_InvalidDataFormat);
    EXPECT_EQ(context.ImportPFX("junk", 4, "x", ENCODING_DER), ZRSRV_RC_InvalidDataFormat);
    ASSERT_EQ(context.ImportCertificate(pem.data(), pem.size()), ZRSRV_RC_Success);
    EXPECT_EQ(context.ImportPFX(modern.data(), modern.size(), "pfx-secret", ENCODING_DER), ZRSRV_RC_InvalidOperation);
}

TEST_F(PublicKey, SignVerifyEncryptDecrypt)
{
    Key rsa = RsaKey(2048);
    Cert rsaCert = MakeCert(rsa, CertSpec(), nullptr, rsa);
    const Bytes pfx = Pfx(rsa, rsaCert, "p", false);
    // rsaContext and publicOnly hold the same RSA certificate, but only the first has the private
    // key. That lets one side sign or decrypt what the other verifies or encrypts.
    PublicKeyContext rsaContext, ecContext, publicOnly;
    ASSERT_EQ(rsaContext.ImportPFX(pfx.data(), pfx.size(), "p", ENCODING_DER), ZRSRV_RC_Success);
    const Bytes ecDer = CertDer(*s_leaf);
    const Bytes ecKey = KeyPkcs8Der(*s_leafKey);
    ASSERT_EQ(ecContext.ImportCertificate(ecDer.data(), ecDer.size()), ZRSRV_RC_Success);
    ASSERT_EQ(ecContext.ImportPrivateKey(ecKey.data(), ecKey.size(), nullptr), ZRSRV_RC_Success);
    const Bytes rsaDer = CertDer(rsaCert);
    ASSERT_EQ(publicOnly.ImportCertificate(rsaDer.data(), rsaDer.size()), ZRSRV_RC_Success);
    // A 2048-bit modulus gives signatures of 2048 / 8 = 256 bytes.
    EXPECT_EQ(rsaContext.GetSignatureSize(), 256u);

    // SHA-384 yields 384 / 8 = 48 bytes, and sizeof digest is passed on as the digest length
    // below.
    unsigned char digest[48];
    ASSERT_EQ(CreateMsgDigest(ALG_SHA384, "key agreement", 13, digest, sizeof digest), ZRSRV_RC_Success);
    for (PublicKeyContext *signer : {&rsaContext, &ecContext}) {
        unsigned char signature[512];
        size_t length = sizeof signature;
        ASSERT_EQ(signer->SignMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length), ZRSRV_RC_Success);
        EXPECT_EQ(signer->VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length), ZRSRV_RC_Success);
        // After signing, length is the real signature size and not the capacity of 512, so the
        // flipped bit lies inside the signature. For RSA it is in byte 256 / 2 = 128.
        signature[length / 2] ^= 0x10;
        EXPECT_EQ(signer->VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length),
                  ZRSRV_RC_IncorrectSignature);
        // The digest must be of the named type's size.
        length = sizeof signature;
        // SHA-512 needs 64 bytes and the buffer has 48, so the call must fail before producing a
        // signature.
        EXPECT_EQ(signer->SignMsgDigest(ALG_SHA512, digest, sizeof digest, signature, length),
                  ZRSRV_RC_GeneralFailure);
    }
    // The RSA signature is PKCS #1 v1.5 over the digest: the public-only
    // context checks what the key holder signed.
    unsigned char signature[512];
    size_t length = sizeof signature;
    ASSERT_EQ(rsaContext.SignMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length), ZRSRV_RC_Success);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(publicOnly.VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length), ZRSRV_RC_Success);
    EXPECT_EQ(publicOnly.SignMsgDigest(ALG_SHA384, digest, sizeof digest, signature, length),
              ZRSRV_RC_InvalidOperation);

    unsigned char sealed[256], opened[256];
    size_t sealedLength = sizeof sealed, openedLength = sizeof opened;
    ASSERT_EQ(publicOnly.Encrypt("session key", 11, sealed, sealedLength), ZRSRV_RC_Success);
    EXPECT_EQ(sealedLength, 256u);
    // openedLength is not reset before the next call, so this refused call has to leave it large
    // enough to serve as the capacity there.
    EXPECT_EQ(publicOnly.Decrypt(sealed, sealedLength, opened, openedLength), ZRSRV_RC_InvalidOperation);
    ASSERT_EQ(rsaContext.Decrypt(sealed, sealedLength, opened, openedLength), ZRSRV_RC_Success);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(opened), openedLength), "session key");
    // A changed byte: PKCS #1 v1.5 has no integrity check, so the changed
    // block decrypts to a well-padded message now and then (a few times in
    // a hundred thousand); it never gives back what was sealed.
    sealed[10] ^= 1;
    // The successful decryption reduced this to 11, the length of the message, so the full
    // capacity is restored first.
    openedLength = sizeof opened;
    const ZRSRV_RC tampered = rsaContext.Decrypt(sealed, sealedLength, opened, openedLength);
    if (tampered == ZRSRV_RC_Success)
        EXPECT_NE(std::string(reinterpret_cast<char *>(opened), openedLength), "session key");
    else
        EXPECT_EQ(tampered, ZRSRV_RC_GeneralFailure);
    sealedLength = sizeof sealed;
    // A context with an EC key reports that encryption is unsupported, while an empty one reports
    // an invalid operation. Callers can tell a wrong key family from a missing key.
    EXPECT_EQ(ecContext.Encrypt("x", 1, sealed, sealedLength), ZRSRV_RC_NotSupported);
    PublicKeyContext empty;
    EXPECT_EQ(empty.Encrypt("x", 1, sealed, sealedLength), ZRSRV_RC_InvalidOperation);
    EXPECT_EQ(empty.GetSignatureSize(), 0u);
}

// Validation against trust files written under a temporary system root.
class CertificateValidation : public PublicKey {
protected:
    void SetUp() override
    {
        // An override hides the base version, so it must be called explicitly. If its assertion
        // fails, only that function returns; the lines below still run, and googletest then skips
        // the test body but still calls TearDown.
        PublicKey::SetUp();
        // The directory must exist before a test writes trust files into it.
        mkdir(m_root.file("etc").c_str(), 0755);
        setenv("PEVRA_ROOT", m_root.path().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment variable and the issuer setting both outlive the fixture object.
        // Resetting them here also covers tests that stop early at a failed assertion.
        unsetenv("PEVRA_ROOT");
        PublicKeyContext::SetFactoryDefaultIssuer(nullptr);
    }

    // Uses a new context for each call, so a result depends only on the certificate, the current
    // trust files and the environment. An import failure is recorded separately and does not pass
    // for a validation result.
    ZRSRV_RC Validate(const Cert &cert)
    {
        const Bytes der = CertDer(cert);
        PublicKeyContext context;
        EXPECT_EQ(context.ImportCertificate(der.data(), der.size()), ZRSRV_RC_Success);
        return context.ValidateCertificate();
    }

    // googletest builds a new fixture object per test, so trust files written by one test are not
    // seen by the next.
    TempDir m_root;
};

TEST_F(CertificateValidation, TrustedUntrustedSelfSignedExpired)
{
    Key otherCaKey = EcKey("secp384r1");
    CertSpec otherSpec;
    otherSpec.commonName = "Other CA";
    otherSpec.ca = true;
    Cert otherCa = MakeCert(otherCaKey, otherSpec, nullptr, otherCaKey);
    Key key = EcKey("secp384r1");
    // Valid from 30 days ago until yesterday and signed by the shared CA. Once that CA is trusted,
    // the dates are the only reason left to refuse it.
    CertSpec expiredSpec;
    expiredSpec.notBeforeDays = -30;
    expiredSpec.notAfterDays = -1;
    Cert expired = MakeCert(key, expiredSpec, s_ca, *s_caKey);
    Cert byOther = MakeCert(key, CertSpec(), &otherCa, otherCaKey);

    const std::string zolCa = m_root.file("etc/zol-ca.pem"), bmcCa = m_root.file("etc/bmc-ca.pem");
    // No trust file yet: our test CA is in no default location.
    EXPECT_EQ(Validate(*s_leaf), ZRSRV_RC_CertificateChainInvalid);

    // The leaf was refused a moment ago and is accepted now, so trust files must be read again for
    // later validations and not cached from the first one.
    WriteFile(zolCa, CertPem(*s_ca));
    EXPECT_EQ(Validate(*s_leaf), ZRSRV_RC_Success);
    EXPECT_EQ(Validate(byOther), ZRSRV_RC_CertificateChainInvalid);
    EXPECT_EQ(Validate(expired), ZRSRV_RC_CertificateChainInvalid);
    // Self-signed is refused without verification, even a trusted one.
    EXPECT_EQ(Validate(*s_ca), ZRSRV_RC_SelfSignedCertificate);

    // The second trust file is read as well; a broken first one does not
    // stop it.
    WriteFile(zolCa, std::string("not a certificate\n"));
    // Only the other CA is trusted from here on, so the two results swap: byOther passes and the
    // shared leaf fails.
    WriteFile(bmcCa, CertPem(otherCa));
    EXPECT_EQ(Validate(byOther), ZRSRV_RC_Success);
    EXPECT_EQ(Validate(*s_leaf), ZRSRV_RC_CertificateChainInvalid);

    // Without the prefix the files under the temporary root are not used.
    unsetenv("PEVRA_ROOT");
    // This certificate passed just before, and only the variable has changed, so the result also
    // shows that the prefix is looked up at validation time.
    EXPECT_EQ(Validate(byOther), ZRSRV_RC_CertificateChainInvalid);
}

TEST_F(CertificateValidation, FactoryDefaultCertificateIsRecognised)
{
    Key key = EcKey("secp384r1");
    // Copied into a string before the setting is changed further down, and used as the issuer name
    // of the generated certificate.
    const std::string issuer = PublicKeyContext::GetFactoryDefaultIssuer();
    EXPECT_EQ(issuer.size(), 97u);
    // The certificate carries the factory issuer name but is signed with the ordinary test CA key,
    // and no trust file exists. Recognition therefore rests on the issuer name and not on a
    // verified signature.
    Cert factory = MakeNamedCert(key, "C=US, O=Zol, CN=bmc-1234", issuer, *s_caKey);
    const Bytes der = CertDer(factory);
    {
        PublicKeyContext context;
        ASSERT_EQ(context.ImportCertificate(der.data(), der.size()), ZRSRV_RC_Success);
        EXPECT_TRUE(context.IsDefaultCertificate());
        EXPECT_FALSE(context.IsSelfSigned());
        // The default certificate gets its own result code although no chain could be built for
        // it, so this check has to come before chain verification.
        EXPECT_EQ(context.ValidateCertificate(), ZRSRV_RC_DefaultCertificate);
    }
    // The issuer is a deployment setting.
    PublicKeyContext::SetFactoryDefaultIssuer("C=US, O=Other Factory, CN=Default");
    // The same bytes are imported again after the issuer changed. The certificate is now treated
    // like any other and fails chain verification, because its issuer is not trusted.
    PublicKeyContext context;
    ASSERT_EQ(context.ImportCertificate(der.data(), der.size()), ZRSRV_RC_Success);
    EXPECT_FALSE(context.IsDefaultCertificate());
    EXPECT_EQ(context.ValidateCertificate(), ZRSRV_RC_CertificateChainInvalid);
}

} // namespace
