// The manager's schedule as it arrives (state, options, how the request
// was staged, message IDs, the scheduled time and the controller's time,
// one per line): the derivation always answers a code of its table or
// leaves the code, a time is never a whole minute before itself, and the
// controller's clock is asked for at most once.
#include "fuzzsupport.h"

#include "dataservice/schedulederivation.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = fuzzsupport::Text(data, size).split(QLatin1Char('\n'));
    const auto line = [&lines](int index) { return lines.value(index); };
    const QString scheduled = line(4);
    const QString controllerTime = line(5);
    CScheduleDerivation::Request request;
    request.state = line(0);
    request.options = line(1);
    request.viaMode = line(2);
    request.messageIds = line(3).split(QLatin1Char(','));
    int clockReads = 0;
    request.scheduledTimeHasPassed = [&] {
        ++clockReads;
        return CScheduleDerivation::isWholeMinuteBefore(scheduled, controllerTime);
    };
    request.isSelfUpdate = [&lines] { return lines.size() > 6; };
    const std::optional<int> code = CScheduleDerivation::code(request);
    fuzzsupport::Check(!code || (*code >= 1 && *code <= 8), "a code of the table", fuzzsupport::Utf8(line(0)));
    fuzzsupport::Check(clockReads <= 1, "the controller's clock is read once at most");
    fuzzsupport::Check(!CScheduleDerivation::isWholeMinuteBefore(scheduled, scheduled), "never before itself",
                       fuzzsupport::Utf8(scheduled));
    return 0;
}
