#pragma once
#include "logger/auditloginterface.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <array>

class CLogger;

// The agent's audit entries as syslog records and as records of the
// controller's health log, where the audit log is one feeder of its own
// record class ("PEVRA") with seven code types. The logger creates it on
// first need and reaches it only through CAuditLogInterface: install results
// and other audit messages through log, the logger's audit buffers through
// shipAuditBuffer. It registers with the health log when it is made,
// describes a code type before every record written under it, and writes its
// own failures through the logger that owns it.
class CAuditLog : public QObject, public CAuditLogInterface
{
    Q_OBJECT
public:
    // The record class and feeder name, flags and record size.
    static constexpr const char *ClassName = "PEVRA";
    static constexpr quint32 FeederFlags = 0x2000000;
    static constexpr quint32 RecordSize = 976;
    // The text of a record part: what is left of the record after the part
    // flags (2), the NUL after the GUID and the NUL after the text.
    static constexpr int ChunkBase = 971;

    // Log codes of the buffers and events, and the mask bits.
    enum Code { ComponentInstallation = 1, Information = 2, Warning = 3, Critical = 4,
                OnDemand = 6, Service = 7, Installer = 8 };
    enum Target : quint32 { Syslog = 1, HealthLog = 2 };

    explicit CAuditLog(CLogger *owner);
    ~CAuditLog() override;

    bool isRegistered() const override { return m_registered; }
    bool shipAuditBuffer(const QByteArray &text, int code) override;
    bool log(const QString &message, int result, const QString &componentName, bool isInstall,
             quint32 targetMask, int codeType) override;

    qint32 classId() const { return m_classId; }
    quint32 feederHandle() const { return m_feederHandle; }

    // The component name with the suffix of an install result.
    static QString installResultText(const QString &componentName, int result);
    // The text cut into parts of at most partSize bytes, each ending at a
    // whole UTF-8 character (an empty text is one empty part).
    static QList<QByteArray> splitIntoParts(const QByteArray &text, int partSize);

private:
    struct AuditCodeType
    {
        quint32 severity;
        QString description;
        quint32 code;
        bool described;
    };

    void initialize();
    bool allocateClass();
    int registerFeeder();
    bool describeCode(AuditCodeType &type);
    bool describeField(const QByteArray &descriptor);
    AuditCodeType *codeType(int code);
    QByteArray codeDescriptor(const AuditCodeType &type) const;
    int writeRecord(int selector, const QByteArray &part, int index, int count, bool event);
    bool writeText(int selector, const QByteArray &text, bool event);
    bool writeToHealthLog(const QString &message, int result, const QString &componentName, bool isInstall);
    void cleanup();
    void info(const QString &message) const;
    void warn(const QString &message) const;
    void error(const QString &message) const;

    CLogger *m_owner;
    quint32 m_enabledMask = Syslog | HealthLog;
    bool m_registered = false;
    std::array<AuditCodeType, 7> m_codeTypes;
    QByteArray m_installationGuid;
    qint32 m_classId = 0;
    quint32 m_feederHandle = 0;
};
