#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class CAuditLogInterface;
class CLoggerPrivate;

// The one logging entry of the agent. Each entry goes, wrapped, into a log
// file added with addLogFile, is copied to syslog, and warnings, errors and
// channel-tagged entries are collected in audit buffers that are shipped to
// the audit log. Every operation holds the handle's recursive mutex: the
// main thread and the update manager's progress watcher log at once, and the
// audit log logs through the same handle while it is being called.
class CLogger
{
public:
    enum Level { Info = 0, Warn = 1, Error = 2, Debug = 3 };

    // Audit channels given with each entry.
    enum AuditChannel {
        NoAudit = 0,
        ComponentInstallAudit = 1,
        OnDemandRunAudit = 6,
        RunAudit = 7,
        InstallerAudit = 8,
    };

    static constexpr int PlainStyle = 3;
    static constexpr int WrapWidth = 100;
    static constexpr int AuditShipThreshold = 1024;

    CLogger(const QString &name, bool sourceLocation, int style = PlainStyle);
    ~CLogger();
    CLogger(const CLogger &) = delete;
    CLogger &operator=(const CLogger &) = delete;

    bool initialize();

    // Opens path for appending and writes its banner; false for an empty
    // path, an uninitialised handle, a path already added or a failed open.
    bool addLogFile(const QString &path, const QString &title);

    // Writes one entry into logFile; entries for a file never added, and a
    // null or uninitialised logger, are dropped.
    static void log(CLogger *logger, const QString &logFile, int level, const char *sourceFile,
                    int line, const QString &message, int auditChannel = NoAudit);

    static void logToAuditLog(CLogger *logger, const QString &message, int result,
                              const QString &componentName, bool isInstall,
                              quint32 targetMask = 3, int codeType = 1);
    static void flushAuditLog(CLogger *logger);
    static void suspendAuditForwarding(CLogger *logger);
    static void resumeAuditForwarding(CLogger *logger);
    // Between the two (nested, counted per thread) this thread's lines still
    // fill the audit buffers but never ship them: a thread that holds the
    // records' update lock must not wait on the controller meanwhile. Its
    // next line after the release, or the flush, ships what is due.
    static void holdAuditShipping();
    static void releaseAuditShipping();

    QString name() const { return m_name; }
    bool debug() const;
    void setDebug(bool on);
    int columnWidth(int index) const;
    void setColumnWidth(int index, int width);
    int style() const;
    void setStyle(int style);

    // The audit log is created on first need through this factory; without
    // one it is the health-log backed CAuditLog.
    using AuditLogFactory = std::function<std::unique_ptr<CAuditLogInterface>(CLogger &)>;
    static void setAuditLogFactory(AuditLogFactory factory);

    // Source of the local time stamped on entries and banners (tests); an
    // empty function restores the wall clock.
    using LocalTimeFunction = std::function<QDateTime()>;
    static void setLocalTimeFunction(LocalTimeFunction now);

    // "MMM-dd-yyyy hh:mm:ss:zzz ap" with English month names and lower-case
    // am/pm whatever the locale.
    static QString formatTime(const QDateTime &time);
    static QString levelTag(int level);
    // The message cut into lines of at most WrapWidth characters, each
    // trimmed; every line break starts a new line, an empty message gives
    // one empty line.
    static QStringList wrapMessage(const QString &message);

private:
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<CLoggerPrivate> m_private;
    QString m_name;
    int m_style;
    int m_columnWidths[2] = {33, 90};
    bool m_debug = false;
    bool m_sourceLocation;
};
