// Component versions come from esxcli's answers and from the names of the
// controller's packages. Two versions from the input (its first two lines)
// are compared both ways round: the order must be one order.
#include "fuzzsupport.h"

#include "engine/install.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

using fuzzsupport::Check;
using fuzzsupport::Utf8;

namespace {

// A fresh CInstall holds both versions in separate slots, so nothing from an earlier comparison
// can sway this one.
int compare(const QString &installed, const QString &payload)
{
    CInstall install;
    const bool installedRead = install.parseVersion(installed, CInstall::InstalledVersionSlot);
    // Equality binds both ways: a text with a leading blank must be refused, and any other, even
    // an empty one, must be read.
    Check(installedRead == !installed.startsWith(QLatin1Char(' ')), "only a leading blank refuses a version", Utf8(installed));
    // The payload's result and fields go unchecked here; the caller's swapped call puts the same
    // text in the installed slot.
    install.parseVersion(payload, CInstall::PayloadVersionSlot);
    for (int field = 0; field < CInstall::VERSION_FIELD_COUNT; ++field) {
        const QString text = install.versionFieldText(CInstall::InstalledVersionSlot, field);
        Check(install.isVersionFieldAlphanumeric(CInstall::InstalledVersionSlot, field) == !text.isEmpty(),
              "a field has text exactly when it is alphanumeric", Utf8(text));
        Check(text.isEmpty() || install.versionFieldNumber(CInstall::InstalledVersionSlot, field) == 0,
              "an alphanumeric field's number stays 0");
    }
    const int order = install.compareVersions();
    Check(order >= -1 && order <= 1, "an order is -1, 0 or 1", std::to_string(order));
    return order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = fuzzsupport::Text(data, size).split(QLatin1Char('\n'));
    // value() gives an empty string for a missing line, so the one-line input "1.2" is compared
    // with "".
    const QString first = lines.value(0);
    const QString second = lines.value(1);
    Check(compare(first, second) == -compare(second, first), "the order turns round with its sides", Utf8(first));
    // A refused version need not equal itself, so a leading blank skips this check.
    if (!first.startsWith(QLatin1Char(' ')))
        Check(compare(first, first) == 0, "a version equals itself", Utf8(first));

    const CInstall install;
    const QStringList parts = install.splitVersionField(first);
    // Only a prefix is required: for "12a.3", parts "12" and "a" would pass.
    Check(parts.size() == 2 && first.startsWith(parts.join(QString())), "the field parts start the field", Utf8(first));
    return 0;
}
