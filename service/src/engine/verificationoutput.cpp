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

namespace {

// Whether the bytes hold the word with ASCII letters in either case, as in
// the C locale (no other byte folds).
bool holdsAsciiCaseless(const QByteArray &bytes, const QByteArray &word)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (word.isEmpty())
        return true;
    for (int at = 0; at + word.size() <= bytes.size(); ++at) {
        int i = 0;
        while (i < word.size() && lower(bytes.at(at + i)) == lower(word.at(i)))
            ++i;
        if (i == word.size())
            return true;
    }
    return false;
}

} // namespace

bool CVerificationOutput::linesWithWord(const QByteArray &output, const QByteArray &word, int after, QByteArray &lines)
{
    lines.clear();
    const bool binary = output.contains('\0');
    bool matched = false;
    int printedUpTo = -1; // the index of the last line printed
    int printUntil = -1;  // lines up to this index follow a match
    int index = 0;
    for (int begin = 0; begin < output.size(); ++index) {
        int end = output.indexOf('\n', begin);
        if (end < 0)
            end = output.size();
        const QByteArray line = QByteArray::fromRawData(output.constData() + begin, end - begin);
        begin = end + 1;
        if (holdsAsciiCaseless(line, word)) {
            matched = true;
            printUntil = index + after;
        }
        if (binary || index > printUntil)
            continue;
        if (printedUpTo >= 0 && index > printedUpTo + 1)
            lines += "--\n";
        lines += line;
        lines += '\n';
        printedUpTo = index;
    }
    return matched;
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
