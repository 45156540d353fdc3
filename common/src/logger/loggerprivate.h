#pragma once
#include "logger/auditloginterface.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <memory>

// The open state behind a CLogger handle: its log files, its audit log and
// the three audit buffers. Only CLogger touches it, always under the
// handle's mutex.
class CLoggerPrivate
{
public:
    CLoggerPrivate(int widthTotal, int style);
    ~CLoggerPrivate();

    int bannerWidth() const { return widthTotal; }

    // Appends an entry's file text to the buffer of its channel (1, 6/7 or
    // 8; others buffer nothing). An empty buffer first gets the banner.
    void appendToAuditBuffer(int channel, const QByteArray &fileText);

    // Ships the channel's buffer when it has grown past the threshold and the
    // audit log is registered; channel 6 only collects.
    void shipIfFull(int channel);

    // Hands the whole buffer to the audit log. The buffer is emptied before
    // the call so that entries logged from inside the audit log while it
    // ships are kept for the next round; on failure the shipped text goes
    // back in front of them.
    void shipBuffer(int channel);

    std::unique_ptr<CAuditLogInterface> auditLog;
    QHash<QString, QFile *> files;
    int widthTotal;
    int style;
    QByteArray auditBanner;
    bool suspended = false;

private:
    struct AuditBuffer
    {
        QByteArray text;
        bool shipping = false;
    };
    // The buffer that takes a channel's entries, and its log code; null for
    // channels that buffer nothing.
    AuditBuffer *bufferFor(int channel, int *code);

    AuditBuffer m_component; // channel 1
    AuditBuffer m_run;       // channels 6 and 7
    AuditBuffer m_installer; // channel 8
};
