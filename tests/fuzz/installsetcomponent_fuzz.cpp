// A component-repository entry from the controller, read into an install-set
// component record: whatever the entry holds, the record keeps exactly its
// declared members with their declared types, and its JSON form reads back.
#include "hintent/hintent.h"
#include "state/urireader.h"
#include "state/zolinstallsetcomponent.h"

#include <QMetaType>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Hands out the entry as the adapter would: the body parsed into a record.
class EntryReader : public CUriReader
{
public:
    explicit EntryReader(const QString &body)
        : m_body(body)
    {
    }
    int getUri(const QString &, HSharedPtr &record, QString &) override
    {
        record = CHIntent::fromJsonString(m_body);
        return record ? 0 : 1;
    }

private:
    QString m_body;
};

QString memberTypes(const CHIntent &record)
{
    QStringList members;
    for (const QString &name : record.getMemberNames())
        members << name + QLatin1Char(':') + QString::number(record.getMemberType(name));
    members.sort();
    return members.join(QLatin1Char(','));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EntryReader reader(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    const CZOLInstallSetComponent component(&reader);
    const HSharedPtr target(new CZOLInstallSetComponent());
    const QString before = memberTypes(*target);
    component.readRepositoryComponent(QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/1/"), target);
    if (memberTypes(*target) != before)
        std::abort();
    if (!CHIntent::fromJsonString(CHIntent::toJson(*target)))
        std::abort();
    return 0;
}
