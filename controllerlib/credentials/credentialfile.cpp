#include "credentials/credentials.h"

#include "credentials/obscure.h"
#include "runtime/replacefile.h"
#include "runtime/textfilereader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

using zrsrv::crypto::Log;

namespace {

void Replace(char *&slot, const char *value)
{
    WipeAndFreeString(slot);
    slot = DuplicateString(value);
}

} // namespace

ZRSRV_RC LoadCredentialsFromFile(Credentials &credentials, const char *path)
{
    DebugTrace trace("LoadCredentialsFromFile");
    // The reader wipes the file's text when it closes.
    zrsrv::TextFileReader file;
    if (!path || !file.Load(path)) {
        Log(ZRV_DEBUG_ERROR, "LoadCredentialsFromFile: Can't open %s\n", path ? path : "(null)");
        return ZRSRV_RC_GeneralFailure;
    }
    FreeCredentials(credentials);
    credentials.CredentialType = KIVO_CredentialType_UserAndPassword;
    while (char *line = file.ReadLine()) {
        char *key = nullptr, *value = nullptr;
        if (!zrsrv::TextFileReader::Split(line, &key, &value, '=') || key[0] == '#' || key[0] == ';')
            continue;
        if (strcasecmp(key, "credfmt") == 0) {
            if (strcasecmp(value, "plain") == 0)
                credentials.CredentialType = KIVO_CredentialType_UserAndPassword;
            else if (strcasecmp(value, "encoded") == 0)
                credentials.CredentialType = KIVO_CredentialType_ObscuredUserAndPassword;
            else
                Log(ZRV_DEBUG_ERROR, "LoadCredentialsFromFile: Invalid credential format\n");
        } else if (strcasecmp(key, "user") == 0) {
            Replace(credentials.pszUserName, value);
        } else if (strcasecmp(key, "password") == 0) {
            Replace(credentials.pszPassword, value);
        } else {
            Log(ZRV_DEBUG_ERROR, "LoadCredentialsFromFile: Invalid directive\n");
        }
    }
    if (credentials.pszUserName && credentials.pszPassword)
        return ZRSRV_RC_Success;
    FreeCredentials(credentials);
    return ZRSRV_RC_InvalidData;
}

ZRSRV_RC SaveCredentialsToFile(const Credentials &credentials, const char *path)
{
    DebugTrace trace("SaveCredentialsToFile");
    const bool plain = credentials.CredentialType == KIVO_CredentialType_UserAndPassword;
    if (!plain && credentials.CredentialType != KIVO_CredentialType_ObscuredUserAndPassword) {
        Log(ZRV_DEBUG_ERROR, "SaveCredentialsToFile: Unsupported credential type\n");
        return ZRSRV_RC_InvalidData;
    }
    if (!path) {
        Log(ZRV_DEBUG_ERROR, "SaveCredentialsToFile: Can't create %s\n", "(null)");
        return ZRSRV_RC_GeneralFailure;
    }
    char *user = plain ? ObscureString(credentials.pszUserName) : nullptr;
    char *password = plain ? ObscureString(credentials.pszPassword) : nullptr;
    const char *userText = plain ? user : credentials.pszUserName;
    const char *passwordText = plain ? password : credentials.pszPassword;
    static const char format[] = "# Management processor credentials\ncredfmt=encoded\nuser=%s\npassword=%s\n";
    const int length = snprintf(nullptr, 0, format, userText ? userText : "", passwordText ? passwordText : "");
    char *text = static_cast<char *>(AllocMem(static_cast<size_t>(length) + 1));
    snprintf(text, static_cast<size_t>(length) + 1, format, userText ? userText : "",
             passwordText ? passwordText : "");
    WipeAndFreeString(user);
    WipeAndFreeString(password);

    // Neither the old nor the new secret is ever readable by others, and a
    // failure leaves the old file intact.
    const ReplaceFileResult replaced = ReplaceFileAtomically(path, text, static_cast<size_t>(length));
    const bool ok = replaced == REPLACE_FILE_DONE;
    const bool created = replaced != REPLACE_FILE_NOT_CREATED;
    WipeMemory(text, static_cast<size_t>(length));
    FreeMem(text);
    if (!ok) {
        Log(ZRV_DEBUG_ERROR, created ? "SaveCredentialsToFile: Can't write %s\n" : "SaveCredentialsToFile: Can't create %s\n",
            path);
        return ZRSRV_RC_GeneralFailure;
    }
    Log(ZRV_DEBUG_TRACE, "SaveCredentialsToFile: Saved to %s\n", path);
    return ZRSRV_RC_Success;
}
