// A namespace document from the controller, as the adapter fills a namespace
// object with it, through the checks of the root, Settings and manager
// task-settings namespaces: each check answers without touching the
// document, and the same document gets the same answer twice.
#include "hintent/hintent.h"
#include "state/qntasksettingsns.h"
#include "state/zrtoolsns.h"
#include "state/zrtoolssettingsns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Namespace>
void checkUnchanged(const HSharedPtr &document)
{
    Namespace object;
    object.assign(*document);
    const QString before = CHIntent::toJson(object);
    const bool first = object.validate();
    if (CHIntent::toJson(object) != before || object.validate() != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HSharedPtr document =
        CHIntent::fromJsonString(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    if (!document)
        return 0;
    checkUnchanged<CZRToolsNS>(document);
    checkUnchanged<CZRToolsSettingsNS>(document);
    checkUnchanged<CQNTaskSettingsNS>(document);
    return 0;
}
