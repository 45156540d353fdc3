#include "platform/global.h"

#include "constants/core.h"
#include "logger/log.h"
#include "platform/hostconstants.h"

#include <QRegularExpression>
#include <QVector>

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
    // only ever a pattern to grep. What lspci says on its standard error (a
    // host whose lspci takes no bare -p prints its whole usage) is kept off
    // the console: the caller's refusal is the one line shown.
    const QString command =
        QStringLiteral("lspci -p 2>/dev/null | grep -e %1 > /dev/null 2>&1").arg(shellQuote(newGenerationPattern()));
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

namespace {

// A character that may stand in a URI scheme ("svn+ssh", "coap.tcp").
bool isSchemeCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

// A character that ends one address in a longer text (a JSON body, a
// command line, a message): the next address begins only after one.
bool separatesAddresses(QChar c)
{
    return c.isSpace() || QStringLiteral("\"',;=<>()[]{}").contains(c);
}

} // namespace

QString CGlobal::maskedUriText(const QString &text)
{
    // Every "scheme://" counts, in any letter case: an ftp or sftp baseline
    // carries a password as well as an https one.
    static const QRegularExpression scheme(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression withCredentials(URL_CREDENTIALS_REGEX, QRegularExpression::CaseInsensitiveOption);
    if (!withCredentials.match(text).hasMatch())
        return text;

    // Where each address begins (its scheme) and where its user information
    // begins (after "://"); a scheme glued to the text before it ("xhttps")
    // is read whole.
    struct Address
    {
        int start;
        int authority;
    };
    QVector<Address> addresses;
    QRegularExpressionMatchIterator found = scheme.globalMatch(text);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        if (match.capturedStart() > 0 && isSchemeCharacter(text.at(match.capturedStart() - 1)))
            continue;
        addresses.append({match.capturedStart(), match.capturedEnd()});
    }

    QString masked;
    int copied = 0;
    for (int i = 0; i < addresses.size(); ++i) {
        const int authority = addresses.at(i).authority;
        if (authority < copied)
            continue; // inside the user information already masked
        // The address runs up to the next one that follows a separator: a
        // "://" inside a password does not cut it short.
        int limit = text.length();
        for (int j = i + 1; j < addresses.size(); ++j) {
            const int next = addresses.at(j).start;
            if (next > authority && separatesAddresses(text.at(next - 1))) {
                limit = next;
                break;
            }
        }
        if (text.midRef(authority, limit - authority).startsWith(LOG_MASK))
            continue; // masked before
        int end = limit;
        for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const int at = text.indexOf(stop, authority);
            if (at >= 0 && at < end)
                end = at;
        }
        // The user information ends at the authority's last "@", so a
        // password holding "@" is masked whole. Without an "@" there (a
        // password holding "/", say) the mask runs to the address's last
        // "@": a log line may lose a path, never a password.
        int credentialsEnd = end > authority ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        if (credentialsEnd < authority)
            credentialsEnd = limit > authority ? text.lastIndexOf(QLatin1Char('@'), limit - 1) : -1;
        if (credentialsEnd < authority)
            continue;
        // A user without a password ("https://user@host") is no credential.
        const int colon = text.indexOf(QLatin1Char(':'), authority);
        if (colon < 0 || colon > credentialsEnd)
            continue;
        masked += text.midRef(copied, authority - copied);
        masked += LOG_MASK;
        copied = credentialsEnd + 1;
    }
    if (copied == 0)
        return text;
    masked += text.midRef(copied);
    return masked;
}

void CGlobal::maskUriCredentials(QString &url)
{
    const QString masked = maskedUriText(url);
    if (masked == url)
        return;
    url = masked;
    PEVRA_LOG(CLogger::Info, QStringLiteral("the masked uri is : %1").arg(url));
}

QString CGlobal::maskAllUriCredentials(QString text)
{
    maskUriCredentials(text);
    return text;
}

QString CGlobal::getInstallationGuid()
{
    return INSTALLATION_GUID;
}
