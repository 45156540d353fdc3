#pragma once
// How a caller of the controller library says who it is: a credential
// description, the processed set kept by the channel login and the HTTP
// client, credential files and command-line credential switches.
#include "crypto/cryptoruntime.h"

#include <cstdint>

namespace zrsrv {
namespace crypto {
class PublicKeyContext;
}
} // namespace zrsrv

typedef uint32_t CredentialType;
enum : CredentialType {
    KIVO_CredentialType_Default = 0,
    KIVO_CredentialType_None = 1,
    KIVO_CredentialType_SystemService = 2,
    KIVO_CredentialType_Stored = 3,
    KIVO_CredentialType_UserAndPassword = 4,
    KIVO_CredentialType_ObscuredUserAndPassword = 5,
    KIVO_CredentialType_Certificate = 6,
    KIVO_CredentialType_SmartCard = 7,
    KIVO_CredentialType_PublicKey = 8,
    KIVO_CredentialType_SessionToken = 9,
};

const size_t KIVO_MAX_TOKEN = 96;

// The credential description, filled by its owner. Texts are NUL-terminated
// and belong to whoever filled the record; a record filled by
// LoadCredentialsFromFile or ParseCredentials owns its texts and is
// released with FreeCredentials.
struct Credentials {
    uint32_t CredentialType; // a KIVO_CredentialType value
    uint32_t cbToken;
    union {
        char szToken[KIVO_MAX_TOKEN + 1]; // type 9
        struct {
            union {
                char *pszUserName;        // types 4, 5
                char *pszCertificateName; // type 6: a certificate store entry
                zrsrv::crypto::PublicKeyContext *pKeyContext; // type 8
            };
            union {
                char *pszPassword; // types 4, 5
                char *pszPfxFile;  // type 6: a PKCS #12 file
            };
            char *pszCertificateFile;
            char *pszPrivateKeyFile;
            char *pszKeyPassword;          // of the private key or the PFX
            uint32_t bKeyPasswordEncoded;  // pszKeyPassword is an ObscureString text
            uint32_t bLibraryOwned;        // type 6 texts were copied by the library
            const void *pPfxData;
            uint32_t cbPfxData;
            const void *pCertificateData;
            uint32_t cbCertificateData;
            const void *pPrivateKeyData;
            uint32_t cbPrivateKeyData;
        };
    };
};

// The processed set: type 1; type 5 with the obscured user name and
// password owned by the set; type 8 with a key context (owned unless
// bKeyContextNotOwned); type 9 a copy of the description.
struct CredentialSet : Credentials {
    uint32_t bKeyContextNotOwned;
};

ZRSRV_RC ProcessCredentials(const Credentials &credentials, CredentialSet &set);

// Wipes and frees what the record owns, then zeroes the whole record.
void FreeCredentials(Credentials &credentials);
void FreeCredentials(CredentialSet &set);

// "credfmt", "user", "password" lines; 0, -1 (cannot open) or -16 (user
// name or password missing, the description left empty).
ZRSRV_RC LoadCredentialsFromFile(Credentials &credentials, const char *path);
// Types 4 and 5 only (-16 otherwise); the file is replaced atomically and
// only ever exists with mode 0600. 0 or -1.
ZRSRV_RC SaveCredentialsToFile(const Credentials &credentials, const char *path);

// Takes the credential switches out of the argument vector into the
// description; argc/argv then name a new vector (from CallocMem) of the
// remaining words. Secrets are overwritten with 'X' in the caller's vector.
// Bit n of disableMask switches off the short form marked with it (bit 0:
// single-dash words are no switches).
ZRSRV_RC ParseCredentials(Credentials &credentials, int &argc, char **&argv, uint32_t disableMask);

// Overwrites argv[index]'s characters with 'X' in place.
void HideArgument(char **argv, int index);
// argv[index + 1] with index advanced, or null at the end.
char *NextArgument(int argc, char **argv, int &index);
