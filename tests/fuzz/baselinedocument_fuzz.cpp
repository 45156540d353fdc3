// The manager's baseline document as the controller's data service sends
// it, through the agent's check of its members and the installation options
// it asks for. Whatever the document holds, the check answers 0 or 1 without
// changing it, the same after the document's JSON round trip; the options
// are the four flags, software only never without the rest.
#include "fuzzsupport.h"

#include "dataservice/baselinedocument.h"
#include "hintent/hintent.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkOptions(const CHIntent &document, bool bothForceMembers)
{
    CHIntent options;
    CBaselineDocument::fillInstallationOptions(document, bothForceMembers, options);
    const char *names[] = {"Rewrite", "Downgrade", "FirmwareOnly", "SoftwareOnly"};
    bool values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = options.getBoolValue(QString::fromLatin1(names[i]), &ok);
        fuzzsupport::Check(ok, "an option is not a flag", names[i]);
    }
    fuzzsupport::Check(options.getMemberNames().size() == 4, "options beyond the four");
    if (values[3])
        fuzzsupport::Check(!bothForceMembers && values[0] && values[1] && values[2],
                           "software only without the other options");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HSharedPtr document = CHIntent::fromJsonString(fuzzsupport::Text(data, size));
    if (!document)
        return 0;
    const QString before = CHIntent::toJson(*document);
    const int result = CBaselineDocument::check(*document);
    fuzzsupport::Check(result == 0 || result == 1, "check answered neither 0 nor 1");
    fuzzsupport::Check(CHIntent::toJson(*document) == before, "the check changed the document",
                       fuzzsupport::Utf8(before));
    fuzzsupport::Check(CBaselineDocument::check(*document) == result, "a second check answered otherwise");

    // The record reader refuses an object without members, and a document
    // of nothing but members it could not keep ({"": 1}) is one.
    const HSharedPtr again = CHIntent::fromJsonString(before);
    if (again)
        fuzzsupport::Check(CBaselineDocument::check(*again) == result, "the read-back document answered otherwise",
                           fuzzsupport::Utf8(before));
    else
        fuzzsupport::Check(document->getMemberNames().isEmpty(), "the document's own JSON does not read back",
                           fuzzsupport::Utf8(before));

    checkOptions(*document, false);
    checkOptions(*document, true);
    return 0;
}
