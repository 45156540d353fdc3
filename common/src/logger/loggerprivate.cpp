#include "logger/loggerprivate.h"

#include "logger/logger.h"

CLoggerPrivate::CLoggerPrivate(int widthTotal, int style)
    : widthTotal(widthTotal), style(style)
{
}

CLoggerPrivate::~CLoggerPrivate()
{
    for (QFile *file : qAsConst(files)) {
        file->close();
        delete file;
    }
    files.clear();
}

CLoggerPrivate::AuditBuffer *CLoggerPrivate::bufferFor(int channel, int *code)
{
    switch (channel) {
    case CLogger::ComponentInstallAudit:
        *code = 1;
        return &m_component;
    case CLogger::OnDemandRunAudit:
    case CLogger::RunAudit:
        *code = 7;
        return &m_run;
    case CLogger::InstallerAudit:
        *code = 8;
        return &m_installer;
    default:
        return nullptr;
    }
}

void CLoggerPrivate::appendToAuditBuffer(int channel, const QByteArray &fileText)
{
    int code = 0;
    AuditBuffer *buffer = bufferFor(channel, &code);
    if (!buffer)
        return;
    if (buffer->text.isEmpty())
        buffer->text = auditBanner;
    buffer->text.append(fileText);
}

void CLoggerPrivate::shipIfFull(int channel)
{
    if (channel == CLogger::OnDemandRunAudit)
        return;
    int code = 0;
    AuditBuffer *buffer = bufferFor(channel, &code);
    if (!buffer || !auditLog || !auditLog->isRegistered())
        return;
    if (buffer->text.size() > CLogger::AuditShipThreshold)
        shipBuffer(channel);
}

void CLoggerPrivate::shipBuffer(int channel)
{
    int code = 0;
    AuditBuffer *buffer = bufferFor(channel, &code);
    if (!buffer || !auditLog || buffer->shipping || buffer->text.isEmpty())
        return;

    QByteArray inFlight;
    inFlight.swap(buffer->text);
    buffer->shipping = true;
    const bool taken = auditLog->shipAuditBuffer(inFlight, code);
    buffer->shipping = false;
    if (taken)
        return;

    // Not taken: the old text goes back in front, and what was logged during
    // the attempt follows it without a second banner.
    QByteArray loggedMeanwhile;
    loggedMeanwhile.swap(buffer->text);
    if (loggedMeanwhile.startsWith(auditBanner))
        loggedMeanwhile.remove(0, auditBanner.size());
    buffer->text = inFlight + loggedMeanwhile;
}
