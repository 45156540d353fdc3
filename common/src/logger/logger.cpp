#include "logger/logger.h"

#include "logger/auditlog.h"
#include "logger/loggerprivate.h"
#include "logger/loggingconstants.h"
#include "logger/syslogwriter.h"
#include "platform/localtime.h"
#include "platform/systempath.h"

#include <QFileInfo>
#include <QLocale>

#include <syslog.h>

namespace {

thread_local int auditShippingHeld = 0;

using Lock = std::lock_guard<std::recursive_mutex>;

std::mutex &hookMutex()
{
    static std::mutex m;
    return m;
}

CLogger::AuditLogFactory &auditLogFactory()
{
    static CLogger::AuditLogFactory f;
    return f;
}

CLogger::LocalTimeFunction &localTimeHook()
{
    static CLogger::LocalTimeFunction f;
    return f;
}

QDateTime localNow()
{
    CLogger::LocalTimeFunction hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = localTimeHook();
    }
    return hook ? hook() : CLocalTime::now();
}

// "*          <text>" padded to one short of the banner width, closed by "*".
QString bannerLine(const QString &text, int width)
{
    return QStringLiteral("*          %1").arg(text).leftJustified(width - 1) + QStringLiteral("*\n");
}

void ensureAuditLog(CLogger &logger, CLoggerPrivate &d)
{
    if (d.auditLog)
        return;
    CLogger::AuditLogFactory factory;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        factory = auditLogFactory();
    }
    if (factory)
        d.auditLog = factory(logger);
    if (!d.auditLog)
        d.auditLog = std::make_unique<CAuditLog>(&logger);
}

} // namespace

CLogger::CLogger(const QString &name, bool sourceLocation, int style)
    : m_name(name), m_style(style), m_sourceLocation(sourceLocation)
{
}

CLogger::~CLogger()
{
    Lock lock(m_mutex);
    m_private.reset();
}

bool CLogger::initialize()
{
    Lock lock(m_mutex);
    const int widthTotal = m_columnWidths[0] + m_columnWidths[1];
    m_private = std::make_unique<CLoggerPrivate>(widthTotal, m_style);
    m_private->auditBanner = (QStringLiteral("%1: %2")
                                  .arg(PEVRA_VERSION_LABEL, PEVRA_VERSION_BANNER_TEXT)
                                  .leftJustified(widthTotal - 1)
                              + QStringLiteral("\n\n"))
                                 .toUtf8();
    return true;
}

bool CLogger::addLogFile(const QString &path, const QString &title)
{
    Lock lock(m_mutex);
    if (path.isEmpty() || !m_private || m_private->files.contains(path))
        return false;

    auto file = std::make_unique<QFile>(CSystemPath::resolve(path));
    if (!file->open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return false;

    const int width = m_private->bannerWidth();
    const QString stars = QString(width, QLatin1Char('*')) + QLatin1Char('\n');
    const QByteArray banner = (stars + bannerLine(title, width)
                               + bannerLine(formatTime(localNow()), width)
                               + bannerLine(QStringLiteral("PEVRA Version: %1").arg(PEVRA_VERSION_BANNER_TEXT), width)
                               + stars)
                                  .toUtf8();
    CSyslogWriter::writeMultipleLines(LOG_INFO, banner);
    file->write(banner);
    file->flush();
    m_private->files.insert(path, file.release());
    return true;
}

void CLogger::log(CLogger *logger, const QString &logFile, int level, const char *sourceFile,
                  int line, const QString &message, int auditChannel)
{
    if (!logger)
        return;
    Lock lock(logger->m_mutex);
    if (level == Debug && !logger->m_debug)
        return;
    CLoggerPrivate *d = logger->m_private.get();
    if (!d)
        return;
    if (auditChannel == NoAudit && (level == Warn || level == Error) && !d->suspended)
        auditChannel = RunAudit;

    QString tail;
    if (logger->m_sourceLocation) {
        const QString file = QFileInfo(QString::fromUtf8(sourceFile ? sourceFile : "")).fileName();
        tail = QStringLiteral(" :: [%1:%2]").arg(file).arg(line);
    }
    const QDateTime now = localNow();
    QFile *file = d->files.value(logFile, nullptr);
    if (!file)
        return;

    tail += QStringLiteral(" :: ");
    const QStringList lines = wrapMessage(message);
    for (const QString &wrapped : lines)
        tail += wrapped + QLatin1Char('\n');
    const QString tag = levelTag(level);
    const QByteArray fileText = (tag + QStringLiteral(" :: ") + formatTime(now) + tail + QLatin1Char('\n')).toUtf8();

    // Write errors are not reported anywhere: there is nowhere left to report them.
    file->write(fileText);
    file->flush();
    CSyslogWriter::writeMultipleLines(LOG_INFO, (tag + tail).toUtf8());

    if (auditChannel > 0 && !d->suspended) {
        d->appendToAuditBuffer(auditChannel, fileText);
        if (auditShippingHeld == 0)
            d->shipIfFull(auditChannel);
    }
}

void CLogger::logToAuditLog(CLogger *logger, const QString &message, int result,
                            const QString &componentName, bool isInstall, quint32 targetMask,
                            int codeType)
{
    if (!logger)
        return;
    Lock lock(logger->m_mutex);
    CLoggerPrivate *d = logger->m_private.get();
    if (!d)
        return;
    ensureAuditLog(*logger, *d);
    d->auditLog->log(message, result, componentName, isInstall, targetMask, codeType);
}

void CLogger::flushAuditLog(CLogger *logger)
{
    if (!logger)
        return;
    Lock lock(logger->m_mutex);
    CLoggerPrivate *d = logger->m_private.get();
    if (!d)
        return;
    ensureAuditLog(*logger, *d);
    if (!d->auditLog->isRegistered())
        return;
    for (int channel : {ComponentInstallAudit, RunAudit, InstallerAudit})
        d->shipBuffer(channel);
}

void CLogger::holdAuditShipping()
{
    ++auditShippingHeld;
}

void CLogger::releaseAuditShipping()
{
    if (auditShippingHeld > 0)
        --auditShippingHeld;
}

void CLogger::suspendAuditForwarding(CLogger *logger)
{
    if (!logger)
        return;
    Lock lock(logger->m_mutex);
    if (logger->m_private)
        logger->m_private->suspended = true;
}

void CLogger::resumeAuditForwarding(CLogger *logger)
{
    if (!logger)
        return;
    Lock lock(logger->m_mutex);
    if (logger->m_private)
        logger->m_private->suspended = false;
}

bool CLogger::debug() const
{
    Lock lock(m_mutex);
    return m_debug;
}

void CLogger::setDebug(bool on)
{
    Lock lock(m_mutex);
    m_debug = on;
}

int CLogger::columnWidth(int index) const
{
    Lock lock(m_mutex);
    return (index == 0 || index == 1) ? m_columnWidths[index] : 0;
}

void CLogger::setColumnWidth(int index, int width)
{
    Lock lock(m_mutex);
    if (index == 0 || index == 1)
        m_columnWidths[index] = width;
}

int CLogger::style() const
{
    Lock lock(m_mutex);
    return m_style;
}

void CLogger::setStyle(int style)
{
    Lock lock(m_mutex);
    m_style = style;
}

void CLogger::setAuditLogFactory(AuditLogFactory factory)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    auditLogFactory() = std::move(factory);
}

void CLogger::setLocalTimeFunction(LocalTimeFunction now)
{
    std::lock_guard<std::mutex> lock(hookMutex());
    localTimeHook() = std::move(now);
}

QString CLogger::formatTime(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap"));
}

QString CLogger::levelTag(int level)
{
    switch (level) {
    case Info:
        return QStringLiteral("[INFO]");
    case Warn:
        return QStringLiteral("[WARN]");
    case Error:
        return QStringLiteral("[ERROR]");
    case Debug:
        return QStringLiteral("[DEBUG]");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QStringList CLogger::wrapMessage(const QString &message)
{
    // One pass over the message: each line is taken where the last one
    // ended, and a line holds WrapWidth characters, a character outside the
    // Basic Multilingual Plane (a surrogate pair) counting as one and never
    // cut in two.
    QStringList lines;
    const int length = message.size();
    int pieceStart = 0;
    while (pieceStart <= length) {
        int pieceEnd = message.indexOf(QLatin1Char('\n'), pieceStart);
        if (pieceEnd < 0)
            pieceEnd = length;
        int at = pieceStart;
        do {
            int end = at;
            for (int characters = 0; characters < WrapWidth && end < pieceEnd; ++characters) {
                const bool pair = message.at(end).isHighSurrogate() && end + 1 < pieceEnd &&
                                  message.at(end + 1).isLowSurrogate();
                end += pair ? 2 : 1;
            }
            lines << message.mid(at, end - at).trimmed();
            at = end;
        } while (at < pieceEnd);
        pieceStart = pieceEnd + 1;
    }
    return lines;
}
