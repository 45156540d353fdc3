// An item of the controller's update task queue, as the controller sends
// it, read into the flat item record (the same document standing for the
// component it names): whatever the document holds, the record keeps its
// fixed keys with their fixed types, and its JSON form reads back.
#include "fuzzsupport.h"

#include "dataservice/zoltaskqueueaccessor.h"
#include "hintent/hintent.h"
#include "hintent/hintenttypes.h"
#include "platform/clock.h"
#include "zol/norvaadapter.h"

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <map>

namespace {

// Hands out the document as the adapter would: the body parsed into a record.
class DocumentAdapter : public CNORVAAdapter
{
public:
    DocumentAdapter() : CNORVAAdapter(QStringLiteral("/opt/pevra/bin"), false, true) {}
    int getUri(const QString &, HSharedPtr &record, QString &) override
    {
        record = CHIntent::fromJsonString(body);
        return record ? 0 : 1;
    }
    QString body;
};

// Every member is one of the record's fixed keys, of the key's type.
void checkTypes(const CHIntent &record, const std::map<QString, int> &types, const char *what)
{
    for (const QString &name : record.getMemberNames()) {
        const auto type = types.find(name);
        fuzzsupport::Check(type != types.end(), what, fuzzsupport::Utf8(name));
        fuzzsupport::Check(record.getMemberType(name) == type->second, what, fuzzsupport::Utf8(name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::TemporaryRoot();
    // The five tries of a component cost no time here.
    CClock::setFunctions(CClock::NowFunction(), [](qint64) {});
    static DocumentAdapter adapter;
    adapter.body = fuzzsupport::Text(data, size);
    CZOLTaskQueueAccessor accessor(&adapter);
    HSharedPtr item;
    const int result = accessor.readTaskQueueItem(QStringLiteral("/redfish/v1/updateService/updatetaskqueue/1/"), item);
    fuzzsupport::Check(item != nullptr, "an item record is always handed back");
    if (result != 0 && !item->hasMember(QStringLiteral("executiontimeoutminutes"))) {
        fuzzsupport::Check(item->getMemberNames().isEmpty(), "a failed read leaves the record empty");
        return 0;
    }
    const int text = QMetaType::QString;
    const int integer = QMetaType::LongLong;
    const int list = QMetaType::QStringList;
    const int record = qMetaTypeId<HSharedPtr>();
    checkTypes(*item,
               {{"id", text}, {"name", text}, {"Filename", text}, {"executiontimeoutminutes", integer},
                {"state", integer}, {"updatableby", list}, {"command", text}, {"uri", text}, {"date", text},
                {"modified", text}, {"scheduledatetime", text}, {"resultlog", text},
                {"result", record}, {"CurrentTime", text},
                {"StartAfter", text}, {"Expire", text}, {"waittimeseconds", text}, {"component", record}},
               "item member of an unexpected type");
    fuzzsupport::Check(item->getLongLongValue(QStringLiteral("executiontimeoutminutes")) >= 0,
                       "a time-out is never negative");
    const qint64 state = item->getLongLongValue(QStringLiteral("state"));
    fuzzsupport::Check(!item->hasMember(QStringLiteral("state")) || (state >= 0 && state <= 5), "state code");
    if (const HSharedPtr component = item->getHIntentValue(QStringLiteral("component"))) {
        checkTypes(*component,
                   {{"id", text}, {"name", text}, {"filename", text}, {"version", text},
                    {"locked", QMetaType::Bool}, {"componenttype", text}, {"componenturi", text},
                    {"activates", integer}, {"updatableby", list}, {"criticality", integer},
                    {"sizebytes", integer}, {"deviceguid", text}, {"targetguids", list},
                    {"executionparameters", text}, {"configuration", text}},
                   "component member of an unexpected type");
        fuzzsupport::Check(component->hasMember(QStringLiteral("executionparameters")),
                           "a component always has its execution parameters");
    }
    if (item->hasMember(QStringLiteral("waittimeseconds"))) {
        bool decimal = false;
        item->getStringValue(QStringLiteral("waittimeseconds")).toLongLong(&decimal, 10);
        fuzzsupport::Check(decimal, "a wait time is decimal text");
    }
    fuzzsupport::Check(CHIntent::fromJsonString(CHIntent::toJson(*item)) != nullptr, "the record's JSON reads back");
    return 0;
}
