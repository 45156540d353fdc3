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

    // The package path of an rpm --checksig report ("<path>.rpm: ... OK",
    // no "NOT OK" after the colon) that also shows a checked signature
    // ("signatures", or "pgp"/"gpg" of older rpm): a report of digests alone
    // is an unsigned package. Empty when the report is not such a one.
    static QString checkedSignaturePackage(const QString &report);

    enum ChecksumStatus { ChecksumNotListed, ChecksumFailed, ChecksumPassed };
    // What sha512sum -c says of one file: passed only on the file's own
    // "<name>: <status>" line (the name may carry a leading "./") whose
    // status starts with "OK" in any letter case.
    static ChecksumStatus checksumStatus(const QStringList &outputLines, const QString &name);

    // The lines of rpm -qpi's output that hold the word (ASCII letters in
    // either case), each with up to `after` lines that follow it, as
    // "grep -i <word> -A <after>" prints them in the C locale: every line
    // ends in a newline, and groups that do not touch are parted by a "--"
    // line. Output holding a NUL byte is binary, of which grep prints no
    // line, only that it matched. Whether any line held the word (grep's
    // exit status 0).
    static bool linesWithWord(const QByteArray &output, const QByteArray &word, int after, QByteArray &lines);

    // The signer key id of rpm -qpi's signature lines: what follows the
    // first "key ID" (any letter case) of the first line holding it, trimmed
    // and cut to 16 characters. False when no line holds "key ID".
    static bool signerKeyId(const QString &signatureLines, QString &keyId);

    // Whether the rpm -qpi output names one of the signer ids after
    // "Key ID" (letter case as rpm writes it) and eight more characters.
    static bool hasTrustedSigner(const QString &packageInformation, const QStringList &signerIds);

    // The update manager's version from each build file name: the text
    // between "trelm" (lower case) and the first "_", in order; a name
    // without "trelm" there gives none, "trelm_b3.txt" an empty one.
    static QStringList managerVersions(const QStringList &buildFileNames);
};
