#include "credentials/credentials.h"

#include "credentials/obscure.h"

#include <cstring>
#include <strings.h>

using zrsrv::crypto::Log;

namespace {

enum class Switch {
    User,
    Password,
    CertificateFile,
    PrivateKeyFile,
    PfxFile,
    NamedCertificate,
    KeyPassword,
    SmartCard,
    Token,
    CredentialFile,
    CredentialFormat,
    Encoded,
    NoSecurity,
};

struct SwitchName {
    const char *name;
    int maskBit; // -1: cannot be disabled
    Switch kind;
};

const SwitchName kSwitches[] = {
    {"U", 1, Switch::User},
    {"USER", 2, Switch::User},
    {"ZOLUSER", -1, Switch::User},
    {"BMCUSER", -1, Switch::User},
    {"P", 1, Switch::Password},
    {"PW", 3, Switch::Password},
    {"ZOLPW", -1, Switch::Password},
    {"BMCPW", -1, Switch::Password},
    {"CERT", -1, Switch::CertificateFile},
    {"CERTFILE", 4, Switch::CertificateFile},
    {"ZOLCERT", -1, Switch::CertificateFile},
    {"BMCCERT", -1, Switch::CertificateFile},
    {"KEY", 5, Switch::PrivateKeyFile},
    {"ZOLKEY", -1, Switch::PrivateKeyFile},
    {"BMCKEY", -1, Switch::PrivateKeyFile},
    {"PFX", 6, Switch::PfxFile},
    {"ZOLPFX", -1, Switch::PfxFile},
    {"BMCPFX", -1, Switch::PfxFile},
    {"NC", 7, Switch::NamedCertificate},
    {"NAMEDCERT", -1, Switch::NamedCertificate},
    {"KP", 8, Switch::KeyPassword},
    {"ZOLKP", -1, Switch::KeyPassword},
    {"BMCKP", -1, Switch::KeyPassword},
    {"CAC", 9, Switch::SmartCard},
    {"SMARTCARD", -1, Switch::SmartCard},
    {"ST", 10, Switch::Token},
    {"AUTHTOKEN", -1, Switch::Token},
    {"SESSIONTOKEN", -1, Switch::Token},
    {"C", 11, Switch::CredentialFile},
    {"CREDFILE", -1, Switch::CredentialFile},
    {"ZOLCRED", -1, Switch::CredentialFile},
    {"BMCCRED", -1, Switch::CredentialFile},
    {"CREDFMT", -1, Switch::CredentialFormat},
    {"ZOLCREDFMT", -1, Switch::CredentialFormat},
    {"BMCCREDFMT", -1, Switch::CredentialFormat},
    {"ENC", 12, Switch::Encoded},
    {"NOSEC", 13, Switch::NoSecurity},
};

const SwitchName *FindSwitch(const char *word, uint32_t mask)
{
    if (word[0] != '-' || word[1] == '\0')
        return nullptr;
    const char *name;
    if (word[1] == '-')
        name = word + 2;
    else if (mask & 1u)
        return nullptr;
    else
        name = word + 1;
    for (const SwitchName &entry : kSwitches) {
        if (strcasecmp(entry.name, name) != 0)
            continue;
        if (entry.maskBit >= 0 && (mask >> entry.maskBit) & 1u)
            return nullptr;
        return &entry;
    }
    return nullptr;
}

bool NeedsValue(Switch kind)
{
    return kind != Switch::SmartCard && kind != Switch::Encoded && kind != Switch::NoSecurity;
}

// Switches whose value is overwritten in the caller's vector.
bool HidesValue(Switch kind)
{
    return kind == Switch::User || kind == Switch::Password || kind == Switch::KeyPassword || kind == Switch::Token;
}

class Parser {
public:
    Parser(Credentials &credentials) : m_credentials(credentials) {}

    ZRSRV_RC Apply(Switch kind, char **argv, int valueIndex)
    {
        char *value = valueIndex >= 0 ? argv[valueIndex] : nullptr;
        switch (kind) {
        case Switch::User:
        case Switch::Password: {
            const ZRSRV_RC rc = UserType();
            if (rc != ZRSRV_RC_Success)
                return rc;
            const bool user = kind == Switch::User;
            Store(user ? m_credentials.pszUserName : m_credentials.pszPassword, value);
            if (user)
                Log(ZRV_DEBUG_DETAIL, "ParseCredentials: User name = %s\n", value);
            else
                Log(ZRV_DEBUG_DETAIL, "ParseCredentials: User password = " ZRV_DEBUG_HIDDEN "\n");
            return ZRSRV_RC_Success;
        }
        case Switch::CertificateFile:
            return CertificateText(m_credentials.pszCertificateFile, value, "Certificate file");
        case Switch::PrivateKeyFile:
            return CertificateText(m_credentials.pszPrivateKeyFile, value, "Private Key file");
        case Switch::PfxFile:
            return CertificateText(m_credentials.pszPfxFile, value, "PFX file");
        case Switch::NamedCertificate:
            return CertificateText(m_credentials.pszCertificateName, value, "Named certificate");
        case Switch::KeyPassword: {
            const ZRSRV_RC rc = CertificateText(m_credentials.pszKeyPassword, value, nullptr);
            if (rc != ZRSRV_RC_Success)
                return rc;
            m_credentials.bKeyPasswordEncoded = m_encoded ? 1 : 0;
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Key password = " ZRV_DEBUG_HIDDEN "\n");
            return ZRSRV_RC_Success;
        }
        case Switch::SmartCard: {
            const ZRSRV_RC rc = SetType(KIVO_CredentialType_SmartCard);
            if (rc == ZRSRV_RC_Success)
                Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Use Smart Card\n");
            return rc;
        }
        case Switch::Token: {
            const size_t length = strlen(value);
            if (length > KIVO_MAX_TOKEN) {
                Log(ZRV_DEBUG_ERROR, "ParseCredentials: Token is too large\n");
                return ZRSRV_RC_InvalidParameter;
            }
            const ZRSRV_RC rc = SetType(KIVO_CredentialType_SessionToken);
            if (rc != ZRSRV_RC_Success)
                return rc;
            memset(m_credentials.szToken, 0, sizeof m_credentials.szToken);
            memcpy(m_credentials.szToken, value, length);
            m_credentials.cbToken = static_cast<uint32_t>(length);
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Token = " ZRV_DEBUG_HIDDEN "\n");
            return ZRSRV_RC_Success;
        }
        case Switch::CredentialFile: {
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Credential file = %s\n", value);
            const ZRSRV_RC rc = LoadCredentialsFromFile(m_credentials, value);
            if (rc != ZRSRV_RC_Success)
                Log(ZRV_DEBUG_ERROR, "ParseCredentials: Failed to load credentials\n");
            return rc;
        }
        case Switch::CredentialFormat:
            if (strcasecmp(value, "plain") == 0) {
                if (m_encoded)
                    return ZRSRV_RC_ConflictingOptions;
            } else if (strcasecmp(value, "encoded") == 0) {
                SetEncoded();
            } else {
                Log(ZRV_DEBUG_ERROR, "ParseCredentials: Invalid credential format: %s\n", value);
                return ZRSRV_RC_InvalidParameter;
            }
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Credential format = %s\n", value);
            return ZRSRV_RC_Success;
        case Switch::Encoded:
            SetEncoded();
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Credential format = encoded\n");
            return ZRSRV_RC_Success;
        case Switch::NoSecurity:
            if (m_credentials.CredentialType != KIVO_CredentialType_Default) {
                Log(ZRV_DEBUG_ERROR, "ParseCredentials: Conflicting credential types\n");
                return ZRSRV_RC_ConflictingOptions;
            }
            m_credentials.CredentialType = KIVO_CredentialType_None;
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: Credentials disabled\n");
            return ZRSRV_RC_Success;
        }
        return ZRSRV_RC_InvalidParameter;
    }

    // What the certificate switches must agree on once all are read.
    ZRSRV_RC Finish() const
    {
        const Credentials &c = m_credentials;
        if (c.CredentialType != KIVO_CredentialType_Certificate)
            return ZRSRV_RC_Success;
        if ((c.pszPfxFile && (c.pszCertificateFile || c.pszPrivateKeyFile || c.pszCertificateName)) ||
            (c.pszCertificateName && (c.pszCertificateFile || c.pszPrivateKeyFile))) {
            Log(ZRV_DEBUG_ERROR, "ParseCredentials: Conflicting certificate options\n");
            return ZRSRV_RC_ConflictingOptions;
        }
        if (c.pszCertificateFile && !c.pszPrivateKeyFile) {
            Log(ZRV_DEBUG_ERROR, "ParseCredentials: Private key is required for certificate\n");
            return ZRSRV_RC_ConflictingOptions;
        }
        return ZRSRV_RC_Success;
    }

private:
    ZRSRV_RC SetType(uint32_t type)
    {
        uint32_t &current = m_credentials.CredentialType;
        if (current == KIVO_CredentialType_Default)
            current = type;
        return current == type ? ZRSRV_RC_Success : ZRSRV_RC_ConflictingOptions;
    }

    ZRSRV_RC UserType()
    {
        uint32_t &current = m_credentials.CredentialType;
        if (current == KIVO_CredentialType_Default)
            current = m_encoded ? KIVO_CredentialType_ObscuredUserAndPassword : KIVO_CredentialType_UserAndPassword;
        return current == KIVO_CredentialType_UserAndPassword || current == KIVO_CredentialType_ObscuredUserAndPassword
                   ? ZRSRV_RC_Success
                   : ZRSRV_RC_ConflictingOptions;
    }

    ZRSRV_RC CertificateText(char *&slot, const char *value, const char *label)
    {
        const ZRSRV_RC rc = SetType(KIVO_CredentialType_Certificate);
        if (rc != ZRSRV_RC_Success)
            return rc;
        // The description owns what the parser copied into it, so that
        // FreeCredentials can release (and wipe) it.
        m_credentials.bLibraryOwned = 1;
        Store(slot, value);
        if (label)
            Log(ZRV_DEBUG_DETAIL, "ParseCredentials: %s = %s\n", label, value);
        return ZRSRV_RC_Success;
    }

    void SetEncoded()
    {
        m_encoded = true;
        if (m_credentials.CredentialType == KIVO_CredentialType_UserAndPassword)
            m_credentials.CredentialType = KIVO_CredentialType_ObscuredUserAndPassword;
        else if (m_credentials.CredentialType == KIVO_CredentialType_Certificate)
            m_credentials.bKeyPasswordEncoded = 1;
    }

    static void Store(char *&slot, const char *value)
    {
        WipeAndFreeString(slot);
        slot = DuplicateString(value);
    }

    Credentials &m_credentials;
    bool m_encoded = false;
};

} // namespace

void HideArgument(char **argv, int index)
{
    if (!argv || index < 0 || !argv[index])
        return;
    for (char *p = argv[index]; *p; ++p)
        *p = 'X';
}

char *NextArgument(int argc, char **argv, int &index)
{
    if (!argv || index + 1 >= argc)
        return nullptr;
    return argv[++index];
}

ZRSRV_RC ParseCredentials(Credentials &credentials, int &argc, char **&argv, uint32_t disableMask)
{
    DebugTrace trace("ParseCredentials");
    memset(&credentials, 0, sizeof credentials);
    if (argc < 1 || !argv)
        return ZRSRV_RC_InvalidParameter;
    char **kept = static_cast<char **>(CallocMem(static_cast<size_t>(argc) + 1, sizeof(char *)));
    int keptCount = 0;
    kept[keptCount++] = argv[0];
    Parser parser(credentials);
    ZRSRV_RC rc = ZRSRV_RC_Success;
    for (int i = 1; i < argc && rc == ZRSRV_RC_Success; ++i) {
        const SwitchName *entry = FindSwitch(argv[i], disableMask);
        if (!entry) {
            kept[keptCount++] = argv[i];
            continue;
        }
        int valueIndex = -1;
        if (NeedsValue(entry->kind)) {
            const char *switchWord = argv[i];
            if (!NextArgument(argc, argv, i)) {
                Log(ZRV_DEBUG_ERROR, "ParseCredentials: Missing parameter after %s switch\n", switchWord);
                rc = ZRSRV_RC_MissingParameter;
                break;
            }
            valueIndex = i;
        }
        rc = parser.Apply(entry->kind, argv, valueIndex);
        // Also when the switch was refused (a conflicting type, a token too
        // long): the secret must not stay readable in the process's
        // arguments because the parse failed.
        if (HidesValue(entry->kind))
            HideArgument(argv, valueIndex);
    }
    if (rc == ZRSRV_RC_Success)
        rc = parser.Finish();
    if (rc != ZRSRV_RC_Success) {
        // Nothing copied so far, secrets included, outlives a failed parse.
        FreeCredentials(credentials);
        FreeMem(kept);
        return rc;
    }
    argc = keptCount;
    argv = kept;
    return ZRSRV_RC_Success;
}
