// A controller answer as the REST data service adapter reads it: the JSON
// record from its first "{", and the message ID of an error answer. Any
// bytes give an answer without a crash; a detail is only found in a record
// that parsed, and the record written out reads back with the same error.
#include "fuzzsupport.h"
#include "recorddescribe.h"

#include "hintent/hintent.h"
#include "zol/norvaanswer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const HSharedPtr record = CNORVAAnswer::record(answer);
    const CNORVAAnswer::Error error = CNORVAAnswer::readError(answer);
    fuzzsupport::Check(error.kind == CNORVAAnswer::NotAnError || record, "an error detail without a record");
    fuzzsupport::Check(!error.hasMessageId || error.kind == CNORVAAnswer::WithDetails,
                       "a message id without a detail list");
    fuzzsupport::Check(error.hasMessageId || error.messageId.isEmpty(), "a message id from nowhere");
    if (record) {
        const QString written = CHIntent::toJson(*record);
        const HSharedPtr again = CHIntent::fromJsonString(written);
        if (!again) {
            // A record with no member left writes "{}", which reads as nothing.
            fuzzsupport::Check(record->getMemberNames().isEmpty(), "a written record does not read back",
                               fuzzsupport::Utf8(written));
            return 0;
        }
        const HSharedPtr third = CHIntent::fromJsonString(CHIntent::toJson(*again));
        fuzzsupport::Check(third != nullptr && describeRecord(*again) == describeRecord(*third),
                           "a record reads back otherwise", fuzzsupport::Utf8(written));
        const CNORVAAnswer::Error reread = CNORVAAnswer::readError(written.toUtf8());
        fuzzsupport::Check(reread.kind == error.kind && reread.messageId == error.messageId,
                           "the error reads otherwise once written out", fuzzsupport::Utf8(written));
    }
    return 0;
}
