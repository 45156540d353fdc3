#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the logger needs of the audit log: it ships its buffered warnings,
// errors and channel-tagged entries there, and hands install results to it.
// CAuditLog, on the controller's health log, implements it; tests may
// install a recording fake through CLogger::setAuditLogFactory.
class CAuditLogInterface
{
public:
    virtual ~CAuditLogInterface() = default;

    // Whether the audit log registered with the controller's health log;
    // buffers are shipped only to a registered audit log.
    virtual bool isRegistered() const = 0;

    // Takes one whole audit buffer (UTF-8 text, banner first) under its
    // log code 1, 7 or 8; true when the text was taken and may be dropped.
    virtual bool shipAuditBuffer(const QByteArray &text, int code) = 0;

    // One install or audit result handed over by CLogger::logToAuditLog;
    // true when it was taken.
    virtual bool log(const QString &message, int result, const QString &componentName,
                     bool isInstall, quint32 targetMask, int codeType) = 0;
};
