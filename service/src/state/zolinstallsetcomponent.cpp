#include "state/zolinstallsetcomponent.h"
#include "state/urireader.h"

#include <cmath>

namespace {

constexpr CRecordLayout::Member kMembers[] = {
    CRecordLayout::text("id", ""),
    CRecordLayout::text("name", ""),
    CRecordLayout::text("filename", ""),
    CRecordLayout::text("sequence_name", ""),
    CRecordLayout::integer("waittime", 0),
    CRecordLayout::integer("action", 0),
    CRecordLayout::text("version", ""),
    CRecordLayout::text("installed_version", ""),
    CRecordLayout::flag("locked", false),
    CRecordLayout::text("type", ""),
    CRecordLayout::integer("criticality", 0),
    CRecordLayout::textList("updatableby"),
    CRecordLayout::integer("size", 0),
    CRecordLayout::integer("activates", 0),
    CRecordLayout::text("deviceGUID", ""),
    CRecordLayout::textList("targetGUIDs"),
    CRecordLayout::text("uri", ""),
};
constexpr CRecordLayout kLayout("CZOLInstallSetComponent", kMembers, CRecordLayout::PlainRecord);

struct NamedValue
{
    qint64 value;
    const char *text;
};

constexpr NamedValue kActivations[] = {
    {CZOLInstallSetComponent::Immediately, "Immediately"},
    {CZOLInstallSetComponent::AfterReboot, "AfterReboot"},
    {CZOLInstallSetComponent::AfterDeviceReset, "AfterDeviceReset"},
    {CZOLInstallSetComponent::AfterHardPowerCycle, "AfterHardPowerCycle"},
};

constexpr NamedValue kCriticalities[] = {
    {CZOLInstallSetComponent::Optional, "Optional"},
    {CZOLInstallSetComponent::Recommended, "Recommended"},
    {CZOLInstallSetComponent::Critical, "Critical"},
};

template <std::size_t N>
QString textOf(const NamedValue (&table)[N], qint64 value)
{
    for (const NamedValue &entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("unknown");
}

template <std::size_t N>
qint64 valueOf(const NamedValue (&table)[N], const QString &text)
{
    for (const NamedValue &entry : table) {
        if (text.compare(QLatin1String(entry.text), Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return 0;
}


// A size is taken from an integer, or from a number the entry wrote with a
// fraction or an exponent when it lies inside the 64-bit range; a text or
// a number beyond the range gives no size (converting one would be
// undefined).
bool readSize(const CHIntent &entry, qint64 &size)
{
    const QVariant *value = entry.findMemberValue(QStringLiteral("SizeBytes"));
    if (!value)
        return false;
    if (value->userType() == QMetaType::LongLong) {
        size = value->toLongLong();
        return true;
    }
    if (value->userType() == QMetaType::Double) {
        const double number = value->toDouble();
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return false;
        size = static_cast<qint64>(number);
        return true;
    }
    return false;
}

void copyText(const CHIntent &entry, const char *key, CHIntent &target, const char *member,
              const QString &prefix = QString())
{
    bool ok = false;
    const QString text = entry.getString(QString::fromLatin1(key), &ok);
    if (ok && !text.isEmpty())
        target.setString(QString::fromLatin1(member), prefix + text);
}

void copyTextList(const CHIntent &entry, const char *key, CHIntent &target, const char *member,
                  QStringList (*convert)(const QStringList &) = nullptr)
{
    bool ok = false;
    const QStringList items = entry.getStringList(QString::fromLatin1(key), &ok);
    if (ok && !items.isEmpty())
        target.setStringList(QString::fromLatin1(member), convert ? convert(items) : items);
}

void copyNamedValue(const CHIntent &entry, const char *key, CHIntent &target, const char *member,
                    qint64 (*convert)(const QString &))
{
    bool ok = false;
    const QString text = entry.getString(QString::fromLatin1(key), &ok);
    if (ok && !text.isEmpty())
        target.setLongLong(QString::fromLatin1(member), convert(text));
}

} // namespace

CZOLInstallSetComponent::CZOLInstallSetComponent(CUriReader *adapter)
    : m_adapter(adapter)
{
}

const CRecordLayout &CZOLInstallSetComponent::layout()
{
    return kLayout;
}

QString CZOLInstallSetComponent::activatesToString(qint64 value)
{
    return textOf(kActivations, value);
}

qint64 CZOLInstallSetComponent::activatesFromString(const QString &text)
{
    return valueOf(kActivations, text);
}

QString CZOLInstallSetComponent::criticalityToString(qint64 value)
{
    return textOf(kCriticalities, value);
}

qint64 CZOLInstallSetComponent::criticalityFromString(const QString &text)
{
    return valueOf(kCriticalities, text);
}

QStringList CZOLInstallSetComponent::renameUpdaters(const QStringList &updaters)
{
    QStringList renamed;
    for (const QString &updater : updaters) {
        if (updater.compare(QLatin1String("Bmc"), Qt::CaseInsensitive) == 0)
            renamed << QStringLiteral("ZOL");
        else if (updater.compare(QLatin1String("RuntimeAgent"), Qt::CaseInsensitive) == 0)
            renamed << QStringLiteral("TRELM/PEVRA");
        else
            renamed << updater;
    }
    return renamed;
}

void CZOLInstallSetComponent::readRepositoryComponent(const QString &uri, const HSharedPtr &target) const
{
    if (!m_adapter || !target)
        return;
    HSharedPtr entry;
    QString etag;
    if (m_adapter->getUri(uri, entry, etag) != 0 || !entry)
        return;

    CHIntent &record = *target;
    copyText(*entry, "Id", record, "id", QStringLiteral("C"));
    copyText(*entry, "Name", record, "name");
    copyText(*entry, "Filename", record, "filename");
    copyText(*entry, "Version", record, "version");
    bool ok = false;
    const bool locked = entry->getBool(QStringLiteral("Locked"), &ok);
    if (ok)
        record.setBool(QStringLiteral("locked"), locked);
    copyText(*entry, "ComponentType", record, "type");
    copyText(*entry, "@odata.id", record, "uri");
    copyNamedValue(*entry, "Activates", record, "activates", &activatesFromString);
    copyTextList(*entry, "UpdatableBy", record, "updatableby", &renameUpdaters);
    copyNamedValue(*entry, "Criticality", record, "criticality", &criticalityFromString);
    qint64 size = 0;
    if (readSize(*entry, size))
        record.setLongLong(QStringLiteral("size"), size);
    copyText(*entry, "DeviceClass", record, "deviceGUID");
    copyTextList(*entry, "Targets", record, "targetGUIDs");
}
