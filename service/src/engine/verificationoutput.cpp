#include "engine/verificationoutput.h"

#include "constants/signaturechecks.h"
#include "engine/verificationconstants.h"

#include <QRegularExpression>

QString CVerificationOutput::textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString CVerificationOutput::simplifiedText(const QByteArray &bytes)
{
    return textUpToNul(bytes).simplified();
}

bool CVerificationOutput::hasInstalledKey(const QString &listing, const QString &keyPackageName)
{
    // "gpg-pubkey-<key id>-<created>": the id is the part after the first dash.
    const QString keyId = keyPackageName.mid(GPG_PUBKEY_PACKAGE.size() + 1, 8);
    const QRegularExpression installed(QStringLiteral("%1-%2-[a-zA-Z0-9]{8}")
                                           .arg(GPG_PUBKEY_PACKAGE, QRegularExpression::escape(keyId)));
    return installed.match(listing).hasMatch();
}

QString CVerificationOutput::keyFileBaseName(const QString &fileName)
{
    QString base = fileName;
    base.remove(KEY_FILE_EXTENSION, Qt::CaseSensitive);
    return base.toLower();
}

QString CVerificationOutput::keyPackageText(const QByteArray &grepOutput)
{
    QString text = textUpToNul(grepOutput);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

QStringList CVerificationOutput::gpgKeyRecords(const QString &fileText)
{
    return fileText.split(GPG_KEY_RECORD_SEPARATOR, Qt::KeepEmptyParts);
}

QString CVerificationOutput::checkedSignaturePackage(const QString &report)
{
    static const QRegularExpression checksig(SHA512_OK_REGEX);
    const QRegularExpressionMatch match = checksig.match(report);
    if (!match.hasMatch())
        return QString();
    // Words of the verdict after the path, parentheses of older rpm dropped.
    static const QRegularExpression separators(QStringLiteral("[\\s()]+"));
    const QStringList words = report.mid(match.capturedEnd(1) + 1).split(separators, Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word.compare(QLatin1String("signatures"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("pgp"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1String("gpg"), Qt::CaseInsensitive) == 0)
            return match.captured(1);
    }
    return QString();
}

CVerificationOutput::ChecksumStatus CVerificationOutput::checksumStatus(const QStringList &outputLines, const QString &name)
{
    ChecksumStatus status = ChecksumNotListed;
    for (const QString &line : outputLines) {
        for (const QString &listed : {name, QStringLiteral("./") + name}) {
            if (!line.startsWith(listed + QLatin1Char(':')))
                continue;
            if (line.mid(listed.size() + 1).trimmed().startsWith(QLatin1String("OK"), Qt::CaseInsensitive))
                return ChecksumPassed;
            status = ChecksumFailed;
        }
    }
    return status;
}

bool CVerificationOutput::signerKeyId(const QString &signatureLines, QString &keyId)
{
    for (const QString &line : signatureLines.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(KEY_ID_WORDS, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        keyId = line.mid(at + KEY_ID_WORDS.size()).trimmed().left(16);
        return true;
    }
    return false;
}

bool CVerificationOutput::hasTrustedSigner(const QString &packageInformation, const QStringList &signerIds)
{
    QStringList alternatives;
    for (const QString &id : signerIds)
        alternatives << QRegularExpression::escape(id);
    const QRegularExpression trusted(QStringLiteral("%1(%2)").arg(TRUSTED_SIGNER_KEY_ID_PREFIX, alternatives.join(QLatin1Char('|'))));
    return !signerIds.isEmpty() && trusted.match(packageInformation).hasMatch();
}

QStringList CVerificationOutput::managerVersions(const QStringList &buildFileNames)
{
    QStringList versions;
    for (const QString &name : buildFileNames) {
        const QStringList pieces = name.section(QLatin1Char('_'), 0, 0).split(TRELM_WORD, Qt::KeepEmptyParts, Qt::CaseSensitive);
        if (pieces.size() >= 2)
            versions << pieces.at(1);
    }
    return versions;
}
