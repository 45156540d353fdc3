// Record XML in its two read-back forms: the attribute form (update-manager
// reports, bundle descriptions) and the typed form (the lossless dump). Any
// text reads as a record or as nothing; a record written reads back the same.
#include "fuzzsupport.h"
#include "hintent/hintent.h"
#include "recorddescribe.h"

namespace {

// The names of every value member ("<element>__value") in the record tree.
void ValueMembers(const CHIntent &record, QStringList &names)
{
    for (const QString &name : record.getMemberNames()) {
        if (name.endsWith(QLatin1String("__value")) && !names.contains(name))
            names << name;
        const HSharedPtr nested = record.getHIntentValue(name);
        if (nested)
            ValueMembers(*nested, names);
        for (const HSharedPtr &item : record.getHIntentListValue(name))
            if (item)
                ValueMembers(*item, names);
    }
}

using Reader = HSharedPtr (*)(const QString &);

void RoundTrip(const QString &text, Reader read, bool attributeForm, const char *form)
{
    const HSharedPtr first = read(text);
    if (!first)
        return;
    // Writing drops what XML cannot carry and rounds doubles, so the record
    // compared is the one read back from the first writing.
    const QString written = CHIntent::toXml(first, attributeForm);
    const HSharedPtr second = read(written);
    if (!second)
        return;
    const QString again = CHIntent::toXml(second, attributeForm);
    const HSharedPtr third = read(again);
    fuzzsupport::Check(third != nullptr, form, "second writing does not read back:\n" + fuzzsupport::Utf8(again));
    // The attribute form keeps the character data between child elements as
    // the element's value member, and its writer indents child elements, so
    // such a value gains the indentation each time it goes round, as the form
    // is documented to do. Every other member must come back the same.
    QStringList skip;
    if (attributeForm) {
        ValueMembers(*second, skip);
        ValueMembers(*third, skip);
    }
    const QString before = describeRecord(*second, skip), after = describeRecord(*third, skip);
    fuzzsupport::Check(before == after, form,
                       "record changes when written again:\n" + fuzzsupport::Utf8(before) + "\n" +
                           fuzzsupport::Utf8(after));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzsupport::Text(data, size);
    RoundTrip(text, &CHIntent::fromXmlString, true, "attribute form");
    RoundTrip(text, &CHIntent::fromTypedXmlString, false, "typed form");
    // The element form has no writer of its own; it must only read safely.
    CHIntent::fromElementXmlString(text);
    return 0;
}
