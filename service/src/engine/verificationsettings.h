#pragma once
#include <QString>
#include <QStringList>

// The deployment's trusted signing keys and the place of the built-in files.
// Read afresh on every call, so a changed setting takes effect at once.
class CVerificationSettings
{
public:
    // Four entries each, in one order: the signer key ids a package signed by
    // the maker carries (eight hex digits), the rpm key-package names of the
    // imported keys ("gpg-pubkey-<id>-<created>") and the key file names
    // ("<signer id>.pub"). A setting that is not four well-formed entries is
    // logged and the built-in list is used in its place.
    static QStringList trustedSignerIds();
    static QStringList trustedKeyPackageNames();
    static QStringList trustedKeyFileNames();

    // Where a built-in file of that name is looked for: ":/" and the name,
    // or below the directory the setting names.
    static QString builtInFilePath(const QString &fileName);
};
