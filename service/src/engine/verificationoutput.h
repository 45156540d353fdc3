#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Readers of what the package tools (rpm, grep, tar) write and of the GPG key
// file. The output comes from other programs and from files of a baseline,
// so every reader takes any bytes.
class CVerificationOutput
{
public:
    // The bytes up to the first NUL (or all of them) as UTF-8 text.
    static QString textUpToNul(const QByteArray &bytes);
    // The same, with every run of white space made one blank and none at
    // either end.
    static QString simplifiedText(const QByteArray &bytes);

    // Whether the key-package listing holds the key of this trusted
    // key-package name, whatever its creation-time part. The key id is
    // matched letter case included, as rpm writes it (lower case).
    static bool hasInstalledKey(const QString &listing, const QString &keyPackageName);

    // A key file's query pattern: every ".pub" removed (exactly that text:
    // ".PUB" stays), then lower case.
    static QString keyFileBaseName(const QString &fileName);

    // What one installed-key query found: line feeds made blanks, white
    // space trimmed at both ends; several packages stay blank-separated.
    static QString keyPackageText(const QByteArray &grepOutput);

    // The GPG key file's records: the text split on ";", empty parts kept.
    static QStringList gpgKeyRecords(const QString &fileText);
};
