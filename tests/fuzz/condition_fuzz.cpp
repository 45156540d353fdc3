// The query condition language: any text is a condition or refused with a
// message, never an exception or a crash; a condition that parses parses to
// the same token text every time.
#include "fuzzsupport.h"
#include "hintent/conditionparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::QuietStandardOutput();
    const QString condition = fuzzsupport::Text(data, size);
    CConditionParser parser(condition);
    const QString tokens = parser.parse();
    CConditionParser again(condition);
    fuzzsupport::Check(again.parse() == tokens, "a second parse differs", fuzzsupport::Utf8(condition));
    return 0;
}
