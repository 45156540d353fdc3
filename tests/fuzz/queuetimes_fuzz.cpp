// The controller's times (StartAfter, Expire, Modified, its own clock) are
// read in the ISO 8601 extended form. A time read with a zone must read
// back as the same instant from its own ISO text; a date alone is its
// local midnight; anything read starts with a year and a hyphen.
#include "fuzzsupport.h"

#include "taskqueue/zolqueuedupdateexecutor.h"

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzsupport::Text(data, size);
    const QDateTime time = CZOLQueuedUpdateExecutor::parseControllerTime(text);
    if (!time.isValid())
        return 0;
    Check(text.size() >= 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-'),
          "only the extended form is read", Utf8(text));
    if (text.size() == 10) {
        Check(time.time() == QTime(0, 0) && time.timeSpec() == Qt::LocalTime, "a date alone is its local midnight",
              Utf8(text));
        return 0;
    }
    if (time.timeSpec() != Qt::LocalTime) {
        const QString again = time.toString(Qt::ISODateWithMs);
        const QDateTime reread = CZOLQueuedUpdateExecutor::parseControllerTime(again);
        Check(reread.isValid() && reread == time, "a zoned time reads back as the same instant",
              Utf8(text) + " -> " + Utf8(again));
    }
    return 0;
}
