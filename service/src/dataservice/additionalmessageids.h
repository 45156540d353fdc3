#pragma once
#include "hintent/hintenttypes.h"

#include <QString>

// The AdditionalMessageIDs list of the Settings namespace and its local
// record: always ten records, the given message first (MessageID and, when
// there are arguments, MessageArgs), then nine records whose MessageID is
// empty. The data-service side and the settings store write the same list.
class CAdditionalMessageIDs
{
public:
    static constexpr int LIST_LENGTH = 10;

    // messageArgs split at every "," (empty parts kept) with splitArgs, else
    // taken whole as the one argument; no MessageArgs for empty arguments.
    static HIntentList build(const QString &messageId, const QString &messageArgs, bool splitArgs);
};
