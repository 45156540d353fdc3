/*
 * Builds message record lists of one fixed length: the single-message form wraps its input in a
 * Message and hands it to the list form, which cuts or pads as needed.
 */
#include "dataservice/additionalmessageids.h"
#include "hintent/hintent.h"

namespace {

// List elements carry the member's name, as the record files read them back.
const QString kListName = QStringLiteral("AdditionalMessageIDs");
const QString kMessageId = QStringLiteral("MessageID");
const QString kMessageArgs = QStringLiteral("MessageArgs");

HSharedPtr entry(const CAdditionalMessageIDs::Message &message)
{
    const HSharedPtr record(new CHIntent(kListName));
    record->setStringValue(kMessageId, message.messageId);
    if (!message.arguments.isEmpty())
        record->setStringListValue(kMessageArgs, message.arguments);
    return record;
}

} // namespace

HIntentList CAdditionalMessageIDs::build(const QList<Message> &messages)
{
    HIntentList list;
    for (const Message &message : messages) {
        if (list.size() == LIST_LENGTH)
            break;
        list << entry(message);
    }
    // Three messages leave seven records to add, each with an empty MessageID and no MessageArgs.
    while (list.size() < LIST_LENGTH)
        list << entry(Message());
    return list;
}

HIntentList CAdditionalMessageIDs::build(const QString &messageId, const QString &messageArgs, bool splitArgs)
{
    Message first{messageId, QStringList()};
    // "a,,b" gives the arguments "a", "" and "b" when split, and the one argument "a,,b"
    // otherwise.
    if (!messageArgs.isEmpty())
        first.arguments = splitArgs ? messageArgs.split(QLatin1Char(','), Qt::KeepEmptyParts) : QStringList(messageArgs);
    return build(QList<Message>{first});
}
