#include "state/zoltaskqueuens.h"

namespace {

struct StateName
{
    TaskQueueItemState state;
    const char *text;
};

constexpr StateName kStateNames[] = {
    {TaskQueueItemPending, "Pending"},   {TaskQueueItemInProgress, "InProgress"},
    {TaskQueueItemComplete, "Complete"}, {TaskQueueItemExpired, "Expired"},
    {TaskQueueItemException, "Exception"},
};

} // namespace

int CZOLTaskQueueNS::stateFromString(const QString &text)
{
    for (const StateName &name : kStateNames) {
        if (text.compare(QLatin1String(name.text), Qt::CaseInsensitive) == 0)
            return name.state;
    }
    return TaskQueueItemUnknown;
}

QString CZOLTaskQueueNS::stateToString(int state)
{
    for (const StateName &name : kStateNames) {
        if (name.state == state)
            return QString::fromLatin1(name.text);
    }
    return QStringLiteral("Unknown");
}
