#pragma once
#include <QString>

#include <memory>

// What the commands ask before they install update packages: are these the
// maker's, and undamaged? Every answer is 0 (verified, or done) or 1 (not
// verified, or failed); callers treat anything but 0 as a failed check.
class CSecurityUtility
{
public:
    virtual ~CSecurityUtility() = default;

    // Every SCEXE and RPM package of the staging directory.
    virtual int verifyComponentList(const QString &stagingDirectory) = 0;
    // One RPM package file's signature.
    virtual int checkRpmSignature(const QString &packagePath) = 0;
    // The update manager's own files in the directory.
    virtual int verifyZRTRELMFiles(const QString &directory) = 0;
    // Brings the maker's trusted signing keys into the rpm key ring;
    // known_key_present tells whether one of them was seen installed.
    virtual int importKnownKeys(bool &known_key_present) = 0;
    // Whether one RPM package file is signed with a trusted key.
    virtual int checkComponentKey(const QString &packagePath) = 0;

    // IMPORTKEYS: the package-signing keys of the directory (its archives
    // unpacked first) brought into the key ring. 0 when imported; checks
    // without a key ring of their own answer 1.
    virtual int importPublicKeysFromArchive(const QString &keyDirectory)
    {
        (void)keyDirectory;
        return 1;
    }
};

typedef std::shared_ptr<CSecurityUtility> CSecurityUtilitySharedPtr;
