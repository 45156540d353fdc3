#include "platform/global.h"

#include "constants/core.h"
#include "logger/log.h"
#include "platform/hostconstants.h"

#include <QRegularExpression>

#include <cstdlib>

namespace {

const int SERVER_GENERATION_TIMEOUT_MS = 300000;

QString newGenerationPattern()
{
    const QByteArray setting = qgetenv(NEW_GENERATION_PCI_PATTERN_SETTING.toLatin1().constData());
    return setting.isEmpty() ? NEW_GENERATION_PCI_PATTERN : QString::fromLocal8Bit(setting);
}

} // namespace

bool CGlobal::isZolVibInstalled()
{
    return executeSystemCommand(QStringLiteral("esxcli software vib get -n zol > /dev/null 2>&1"), true) == 0;
}

void CGlobal::detectNewGenerationController()
{
    setNewGenerationController(false);
    // The pattern is a setting: quoted as one word (and after -e), it is
    // only ever a pattern to grep.
    const QString command = QStringLiteral("lspci -p | grep -e %1 > /dev/null").arg(shellQuote(newGenerationPattern()));
    if (executeSystemCommand(command, false) == 0)
        setNewGenerationController(true);
}

int CGlobal::readServerGeneration(QString &generation)
{
    QByteArray output;
    if (!runProcess(QString(), QStringLiteral("dmidecode"), {QStringLiteral("-t"), QStringLiteral("1")}, output,
                    SERVER_GENERATION_TIMEOUT_MS))
        return 1;
    static const QRegularExpression productName(PRODUCT_NAME_REGEX);
    static const QRegularExpression serverGeneration(GENERATION_REGEX);
    const QRegularExpressionMatch product = productName.match(QString::fromUtf8(output));
    if (!product.hasMatch())
        return 1;
    const QRegularExpressionMatch match = serverGeneration.match(product.captured(1));
    if (!match.hasMatch())
        return 1;
    generation = match.captured(1);
    return 0;
}

void CGlobal::maskUriCredentials(QString &url)
{
    // Schemes are case-blind ("HTTPS://" is as good an address): a URL in
    // capitals keeps no password in the clear.
    static const QRegularExpression withCredentials(URL_CREDENTIALS_REGEX, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = withCredentials.match(url);
    if (!match.hasMatch())
        return;
    const int authority = url.indexOf(QStringLiteral("://"), match.capturedStart()) + 3;
    int end = url.length();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = url.indexOf(stop, authority);
        if (at >= 0 && at < end)
            end = at;
    }
    // The user information ends at the authority's last "@", so a password
    // holding "@" is masked whole. Without an "@" there (a password holding
    // "/", say) the mask runs to the last "@" of all: a log line may lose a
    // path, never a password.
    int credentialsEnd = end > authority ? url.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    if (credentialsEnd < authority)
        credentialsEnd = url.lastIndexOf(QLatin1Char('@'));
    url = url.left(authority) + LOG_MASK + url.mid(credentialsEnd + 1);
    PEVRA_LOG(CLogger::Info, QStringLiteral("the masked uri is : %1").arg(url));
}

QString CGlobal::maskAllUriCredentials(QString text)
{
    // Each pass removes at least one "@", so the loop ends.
    for (;;) {
        const QString before = text;
        maskUriCredentials(text);
        if (text == before)
            return text;
    }
}

QString CGlobal::getInstallationGuid()
{
    return INSTALLATION_GUID;
}
