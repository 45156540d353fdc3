// Credential files: any file loads as a user and password or is refused;
// what loads saves to a file that loads as the same user and password.
#include "credentials/credentials.h"
#include "credentials/obscure.h"
#include "fuzzsupport.h"
#include "runtime/memory.h"

#include <string>

namespace {

// The text a loaded field stands for. An empty text has no obscured form
// and an obscured field that does not unobscure logs nobody in, so both
// stand for no text at all.
std::string Plain(const Credentials &c, const char *text)
{
    if (c.CredentialType != KIVO_CredentialType_ObscuredUserAndPassword)
        return text ? text : "";
    char *plain = UnobscureString(text);
    const std::string out = plain ? plain : "";
    FreeMem(plain);
    return out;
}

std::string Raw(const char *text) { return text ? text : ""; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzsupport::WriteFile("input.cred", data, size);
    Credentials loaded = {};
    if (LoadCredentialsFromFile(loaded, path.c_str()) != ZRSRV_RC_Success) {
        FreeCredentials(loaded);
        return 0;
    }
    fuzzsupport::Check(loaded.CredentialType == KIVO_CredentialType_UserAndPassword ||
                           loaded.CredentialType == KIVO_CredentialType_ObscuredUserAndPassword,
                       "a loaded file is not a user and password");
    const std::string user = Plain(loaded, loaded.pszUserName);
    const std::string password = Plain(loaded, loaded.pszPassword);
    const std::string copy = fuzzsupport::TemporaryRoot() + "/copy.cred";
    if (SaveCredentialsToFile(loaded, copy.c_str()) == ZRSRV_RC_Success) {
        Credentials again = {};
        fuzzsupport::Check(LoadCredentialsFromFile(again, copy.c_str()) == ZRSRV_RC_Success,
                           "a saved file does not load");
        // Obscured fields are saved as they are; plain ones obscured.
        if (loaded.CredentialType == KIVO_CredentialType_ObscuredUserAndPassword)
            fuzzsupport::Check(Raw(again.pszUserName) == Raw(loaded.pszUserName) &&
                                   Raw(again.pszPassword) == Raw(loaded.pszPassword),
                               "obscured fields changed on the way through a file");
        fuzzsupport::Check(Plain(again, again.pszUserName) == user && Plain(again, again.pszPassword) == password,
                           "user or password changed on the way through a file");
        FreeCredentials(again);
    }
    FreeCredentials(loaded);
    return 0;
}
