#include "logger/auditlog.h"

#include "logger/logger.h"
#include "logger/syslogwriter.h"
#include "platform/global.h"

#include "healthlog/quillet.h"

#include <syslog.h>

namespace {

const quint8 CODE_DESCRIPTOR_KIND = 0x84;
const quint8 FIELD_DESCRIPTOR_KIND = 0x8C;
const int TEXT_FIELD_OFFSET = 8;
const int TEXT_FIELD_SIZE = 87;
const int32_t INVALID_HANDLE_RESULT = 5;
const quint8 FIRST_PART = 1;
const quint8 MIDDLE_PART = 2;
const quint8 LAST_PART = 3;
// The write of a record under a code that was never described.
const int NOT_DESCRIBED = 1;

struct FieldSpec
{
    quint8 type;
    quint8 size;
    const char *name;
};

// Log records carry their part flags in a two-byte field first; event
// records are one part each.
const FieldSpec LOG_FIELDS[] = {{2, 2, "Installation Flags"}, {1, 0, "Installation GUID"}, {1, 0, "Installation Data"}};
const FieldSpec EVENT_FIELDS[] = {{1, 0, "Installation GUID"}, {1, 0, "Event Data"}};

bool isEventCode(quint32 code)
{
    return code == CAuditLog::Information || code == CAuditLog::Warning || code == CAuditLog::Critical;
}

// A text as it goes into a record: up to its first NUL, then a NUL.
void appendText(QByteArray &record, const QByteArray &text)
{
    const int nul = text.indexOf('\0');
    record.append(nul < 0 ? text : text.left(nul));
    record.append('\0');
}

void putText(QByteArray &descriptor, const QByteArray &text)
{
    const int length = qMin(text.size(), TEXT_FIELD_SIZE);
    for (int i = 0; i < length; ++i)
        descriptor[TEXT_FIELD_OFFSET + i] = text[i];
}

} // namespace

CAuditLog::CAuditLog(CLogger *owner) : m_owner(owner)
{
    initialize();
}

CAuditLog::~CAuditLog()
{
    cleanup();
}

void CAuditLog::info(const QString &message) const
{
    CLogger::log(m_owner, CGlobal::mainLogFilePath(), CLogger::Info, __FILE__, __LINE__, message, CLogger::NoAudit);
}

void CAuditLog::warn(const QString &message) const
{
    CLogger::log(m_owner, CGlobal::mainLogFilePath(), CLogger::Warn, __FILE__, __LINE__, message, CLogger::NoAudit);
}

void CAuditLog::error(const QString &message) const
{
    CLogger::log(m_owner, CGlobal::mainLogFilePath(), CLogger::Error, __FILE__, __LINE__, message, CLogger::NoAudit);
}

QString CAuditLog::installResultText(const QString &componentName, int result)
{
    if (result == 0)
        return componentName + QStringLiteral(" Installation Success");
    if (result < 0)
        return componentName + QStringLiteral(" Installation Failed");
    if (result == 1)
        return componentName + QStringLiteral(" Installation Success, Reboot Required");
    if (result == 2)
        return componentName + QStringLiteral(" Installation not needed, Upto Date");
    return componentName;
}

QList<QByteArray> CAuditLog::splitIntoParts(const QByteArray &text, int partSize)
{
    QList<QByteArray> parts;
    if (partSize < 1 || text.size() < partSize) {
        parts << text;
        return parts;
    }
    int at = 0;
    while (at < text.size()) {
        int end = qMin(at + partSize, text.size());
        // A part never ends inside a character: the continuation bytes of
        // a character cut at the limit go with it into the next part.
        if (end < text.size()) {
            int boundary = end;
            while (boundary > at && (static_cast<quint8>(text[boundary]) & 0xC0) == 0x80)
                --boundary;
            if (boundary > at)
                end = boundary;
        }
        parts << text.mid(at, end - at);
        at = end;
    }
    return parts;
}

// ---- registration ---------------------------------------------------------------

void CAuditLog::initialize()
{
    m_codeTypes = {{{5, QStringLiteral("PEVRA Component Installation Logs"), ComponentInstallation, false},
                    {3, QStringLiteral("PEVRA Information Logs"), Information, false},
                    {2, QStringLiteral("PEVRA Warning Event"), Warning, false},
                    {1, QStringLiteral("PEVRA Critical Event"), Critical, false},
                    {5, QStringLiteral("PEVRA OnDemand Logs"), OnDemand, false},
                    {5, QStringLiteral("PEVRA Service Logs"), Service, false},
                    {5, QStringLiteral("PEVRA Installer Logs"), Installer, false}}};
    if (!InitQuilletLibrary()) {
        info(QStringLiteral("InitQuilletLibrary failed"));
        error(QStringLiteral("Initialize quillet lib failed"));
        return;
    }
    if (!allocateClass()) {
        error(QStringLiteral("ZRPEVRA Allocation class Failed"));
        return;
    }
    registerFeeder();
}

bool CAuditLog::allocateClass()
{
    const int32_t id = AllocateQuilletClass(ClassName);
    if (id == -1) {
        info(QStringLiteral("AllocateQuilletClass failed"));
        return false;
    }
    m_classId = id;
    return true;
}

int CAuditLog::registerFeeder()
{
    uint32_t handle = m_feederHandle;
    const int32_t result = RegisterQuilletFeeder(ClassName, m_classId, FeederFlags, RecordSize, &handle);
    m_feederHandle = handle;
    if (result == 0) {
        m_registered = true;
    } else {
        info(QStringLiteral("RegisterQuilletFeeder failed %1").arg(result));
        info(QStringLiteral("Feeder Registration failed %1").arg(m_feederHandle));
    }
    return result;
}

void CAuditLog::cleanup()
{
    info(QStringLiteral("In cleanup of AuditLog"));
    if (!m_registered)
        return;
    if (m_feederHandle != 0) {
        const int32_t result = UnregisterQuilletFeeder(m_feederHandle);
        if (result != 0)
            info(QStringLiteral("UnregisterQuilletFeeder failed %1").arg(result));
        m_feederHandle = 0;
    }
    TerminateQuilletLibrary();
    m_registered = false;
}

// ---- descriptions ---------------------------------------------------------------

CAuditLog::AuditCodeType *CAuditLog::codeType(int code)
{
    for (AuditCodeType &type : m_codeTypes) {
        if (static_cast<int>(type.code) == code)
            return &type;
    }
    return nullptr;
}

QByteArray CAuditLog::codeDescriptor(const AuditCodeType &type) const
{
    QByteArray descriptor(QUILLET_DESCRIPTOR_SIZE, '\0');
    descriptor[0] = static_cast<char>(CODE_DESCRIPTOR_KIND);
    descriptor[1] = static_cast<char>(m_classId & 0xFF);
    descriptor[2] = static_cast<char>(type.code);
    descriptor[4] = static_cast<char>(type.severity & 0x0F);
    descriptor[6] = 1;
    putText(descriptor, type.description.toUtf8());
    return descriptor;
}

bool CAuditLog::describeField(const QByteArray &descriptor)
{
    int32_t result = DescribeQuilletField(m_feederHandle, QUILLET_DESCRIPTOR_SIZE, descriptor.constData());
    if (result == INVALID_HANDLE_RESULT) {
        // The controller lost the feeder: register it again and retry once.
        // A failed allocation leaves the result as it is; a failed
        // registration has said why and ends the description.
        info(QStringLiteral("UploadFieldDescriptor: Invalid handle; calling InitFeeders"));
        m_feederHandle = 0xFFFFFFFFu;
        if (allocateClass()) {
            if (registerFeeder() != 0)
                return false;
            result = DescribeQuilletField(m_feederHandle, QUILLET_DESCRIPTOR_SIZE, descriptor.constData());
        }
    }
    if (result != 0) {
        info(QStringLiteral("UploadFieldDescriptor: DescribeQuilletField failed %1").arg(result));
        return false;
    }
    return true;
}

bool CAuditLog::describeCode(AuditCodeType &type)
{
    bool described = false;
    const QByteArray code = codeDescriptor(type);
    int32_t result = DescribeQuilletCode(m_feederHandle, QUILLET_DESCRIPTOR_SIZE, code.constData());
    if (result != 0) {
        info(QStringLiteral("DescribeQuilletCode failed %1").arg(result));
    } else {
        const bool event = isEventCode(type.code);
        const FieldSpec *fields = event ? EVENT_FIELDS : LOG_FIELDS;
        const int count = event ? 2 : 3;
        bool fieldsDone = true;
        for (int index = 0; index < count && fieldsDone; ++index) {
            QByteArray field = code;
            field[0] = static_cast<char>(FIELD_DESCRIPTOR_KIND);
            field[3] = static_cast<char>(index);
            field[4] = static_cast<char>((type.severity & 0x0F) | (fields[index].type << 4));
            field[5] = static_cast<char>(fields[index].size);
            field.replace(TEXT_FIELD_OFFSET, TEXT_FIELD_SIZE, QByteArray(TEXT_FIELD_SIZE, '\0'));
            putText(field, fields[index].name);
            fieldsDone = describeField(field);
        }
        if (fieldsDone) {
            result = SetQuilletFeederCode(m_feederHandle, type.code, static_cast<quint32>(m_classId));
            if (result != 0)
                info(QStringLiteral("SetQuilletFeederCode failed %1").arg(result));
            described = result == 0;
        }
    }
    if (described) {
        type.described = true;
        return true;
    }
    m_registered = false;
    if (!type.described)
        warn(QStringLiteral("Describe code failed."));
    return false;
}

// ---- records --------------------------------------------------------------------

int CAuditLog::writeRecord(int selector, const QByteArray &part, int index, int count, bool event)
{
    AuditCodeType *type = nullptr;
    QString neverDescribed;
    if (event) {
        if (selector == 0) {
            type = codeType(Information);
            neverDescribed = QStringLiteral("Registering PEVRA Code Type for success, failed");
        } else if (selector < 0) {
            type = codeType(Critical);
            neverDescribed = QStringLiteral("Registering PEVRA Code Type for failure, failed");
        } else if (selector == 1) {
            type = codeType(Warning);
            neverDescribed = QStringLiteral("Registering PEVRA Code Type for non-critical, failed");
        } else if (selector == 2) {
            type = codeType(Information);
            neverDescribed = QStringLiteral("Registering PEVRA Code Type for information, failed");
        }
    } else if (selector == ComponentInstallation) {
        type = codeType(ComponentInstallation);
        neverDescribed = QStringLiteral("Registering PEVRA Code Type for component configuration log, failed");
    } else if (selector == Service && CGlobal::isServiceMode()) {
        type = codeType(Service);
        neverDescribed = QStringLiteral("Registering PEVRA Code Type for service log, failed");
    } else if (selector == Service) {
        type = codeType(OnDemand);
        neverDescribed = QStringLiteral("Registering PEVRA Code Type for onDemand log, failed");
    } else if (selector == Installer) {
        type = codeType(Installer);
        neverDescribed = QStringLiteral("Registering PEVRA Code Type for Installer log, failed");
    } else {
        type = codeType(ComponentInstallation);
        neverDescribed = QStringLiteral("Registering PEVRA Code Type for Installation log, failed");
    }

    int result = NOT_DESCRIBED;
    if (type) {
        describeCode(*type);
        if (!type->described) {
            info(neverDescribed);
        } else {
            QByteArray record;
            if (!event) {
                record.append('\0');
                record.append(static_cast<char>(index == count ? LAST_PART : index == 1 ? FIRST_PART : MIDDLE_PART));
            }
            appendText(record, m_installationGuid);
            appendText(record, part);
            result = LogQuilletData(m_feederHandle, record.constData(), static_cast<uint32_t>(record.size()));
        }
    }
    if (result != 0)
        info(QStringLiteral("Failed to Logged the Message to Quillet with error code %1").arg(result));
    return result;
}

bool CAuditLog::writeText(int selector, const QByteArray &text, bool event)
{
    const int guidLength = qMax(0, m_installationGuid.indexOf('\0') < 0 ? m_installationGuid.size()
                                                                         : m_installationGuid.indexOf('\0'));
    const QList<QByteArray> parts = splitIntoParts(text, ChunkBase - guidLength);
    int result = NOT_DESCRIBED;
    for (int i = 0; i < parts.size(); ++i) {
        result = writeRecord(selector, parts[i], i + 1, parts.size(), event);
        info(QStringLiteral("The return code from Quillet is: %1").arg(result));
    }
    return result == 0;
}

bool CAuditLog::writeToHealthLog(const QString &message, int result, const QString &componentName, bool isInstall)
{
    m_installationGuid = CGlobal::getInstallationGuid().toUtf8();
    if (!isInstall)
        return writeText(result, message.toUtf8(), true);
    if (!writeText(result, installResultText(componentName, result).toUtf8(), true))
        return false;
    return writeText(result, message.toUtf8(), false);
}

bool CAuditLog::log(const QString &message, int result, const QString &componentName, bool isInstall,
                    quint32 targetMask, int)
{
    const quint32 targets = m_enabledMask & targetMask;
    if (targets & Syslog)
        CSyslogWriter::write(LOG_INFO, (isInstall ? installResultText(componentName, result) : message).toUtf8());

    bool taken = false;
    if (targets & HealthLog) {
        if (m_registered) {
            taken = writeToHealthLog(message, result, componentName, isInstall);
            if (!taken && !m_registered) {
                initialize();
                if (m_registered)
                    taken = writeToHealthLog(message, result, componentName, isInstall);
            }
        } else {
            initialize();
            if (m_registered)
                taken = writeToHealthLog(message, result, componentName, isInstall);
        }
    }
    if (!taken)
        warn(QStringLiteral("Log to Quillet failed"));
    return taken;
}

bool CAuditLog::shipAuditBuffer(const QByteArray &text, int code)
{
    if (!m_registered) {
        initialize();
        return false;
    }
    m_installationGuid = CGlobal::getInstallationGuid().toUtf8();
    return writeText(code, text, false);
}
