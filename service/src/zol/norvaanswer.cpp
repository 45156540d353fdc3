#include "zol/norvaanswer.h"

#include "constants/resourcepaths.h"
#include "hintent/hintent.h"

namespace {

const QString kError = QStringLiteral("error");

} // namespace

HSharedPtr CNORVAAnswer::record(const QByteArray &answer)
{
    const int open = answer.indexOf('{');
    if (open < 0)
        return HSharedPtr();
    QByteArray json = answer.mid(open);
    const int zero = json.indexOf('\0');
    if (zero >= 0)
        json.truncate(zero);
    return CHIntent::fromJsonString(QString::fromUtf8(json));
}

CNORVAAnswer::Error CNORVAAnswer::readError(const QByteArray &answer)
{
    Error error;
    const HSharedPtr document = record(answer);
    if (!document)
        return error;
    bool ok = false;
    const HSharedPtr body = document->getHIntent(kError, &ok);
    if (!ok || !body)
        return error;
    const HIntentList details = body->getHIntentList(KEY_EXTENDED_INFO, &ok);
    if (!ok || details.isEmpty()) {
        error.kind = NoDetails;
        return error;
    }
    error.kind = WithDetails;
    const HSharedPtr first = details.first();
    if (first) {
        const QString id = first->getString(KEY_MESSAGE_ID, &ok);
        if (ok) {
            error.hasMessageId = true;
            error.messageId = id;
        }
    }
    return error;
}
