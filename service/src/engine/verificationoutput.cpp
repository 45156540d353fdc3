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
