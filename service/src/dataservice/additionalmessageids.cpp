#include "dataservice/additionalmessageids.h"
#include "hintent/hintent.h"

#include <QStringList>

namespace {

// List elements carry the member's name, as the record files read them back.
const QString kListName = QStringLiteral("AdditionalMessageIDs");
const QString kMessageId = QStringLiteral("MessageID");
const QString kMessageArgs = QStringLiteral("MessageArgs");

HSharedPtr entry(const QString &messageId)
{
    const HSharedPtr record(new CHIntent(kListName));
    record->setStringValue(kMessageId, messageId);
    return record;
}

} // namespace

HIntentList CAdditionalMessageIDs::build(const QString &messageId, const QString &messageArgs, bool splitArgs)
{
    HIntentList list;
    const HSharedPtr first = entry(messageId);
    if (!messageArgs.isEmpty()) {
        const QStringList arguments = splitArgs ? messageArgs.split(QLatin1Char(','), Qt::KeepEmptyParts)
                                                : QStringList(messageArgs);
        first->setStringListValue(kMessageArgs, arguments);
    }
    list << first;
    while (list.size() < LIST_LENGTH)
        list << entry(QString());
    return list;
}
