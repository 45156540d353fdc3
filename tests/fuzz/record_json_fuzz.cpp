// Record JSON (record files, controller documents): any text reads as a
// record or as nothing, and a record written reads back as the same record.
#include "fuzzsupport.h"
#include "hintent/hintent.h"
#include "recorddescribe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HSharedPtr first = CHIntent::fromJsonString(fuzzsupport::Text(data, size));
    if (!first)
        return 0;
    // The JSON form keeps no class names and turns number arrays into text
    // lists, so the record compared is the one read back from the first
    // writing: from then on writing and reading change nothing.
    const QString written = CHIntent::toJson(*first);
    const HSharedPtr second = CHIntent::fromJsonString(written);
    if (!second) {
        // A record with no member left writes "{}", which reads as nothing.
        fuzzsupport::Check(first->getMemberNames().isEmpty(), "written record does not read back",
                           fuzzsupport::Utf8(written));
        return 0;
    }
    const QString again = CHIntent::toJson(*second);
    const HSharedPtr third = CHIntent::fromJsonString(again);
    fuzzsupport::Check(third != nullptr, "second writing does not read back", fuzzsupport::Utf8(again));
    fuzzsupport::Check(describeRecord(*second) == describeRecord(*third), "record changes when written again",
                       fuzzsupport::Utf8(describeRecord(*second) + "\n" + describeRecord(*third)));
    return 0;
}
