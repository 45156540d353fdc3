#pragma once
#include "hintent/hintenttypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// The AdditionalMessageIDs list of the Settings namespace and its local
// record: always ten records, the given messages first (MessageID and, when
// there are arguments, MessageArgs), then records whose MessageID is empty.
// The data-service side, the settings store and the command executors write
// the same list.
class CAdditionalMessageIDs
{
public:
    static constexpr int LIST_LENGTH = 10;

    struct Message
    {
        QString messageId;
        QStringList arguments;
    };

    // The messages in order, filled up to ten with empty records; messages
    // past the tenth are dropped.
    static HIntentList build(const QList<Message> &messages);
    // One message: messageArgs split at every "," (empty parts kept) with
    // splitArgs, else taken whole as the one argument; no MessageArgs for
    // empty arguments.
    static HIntentList build(const QString &messageId, const QString &messageArgs, bool splitArgs);
};
