#include "constants/messagecode.h"

#include <array>

namespace {

constexpr int FIRST_NAMED_CODE = 7;
constexpr int LAST_NAMED_CODE = 130;
constexpr size_t NAME_SLOTS = LAST_NAMED_CODE - FIRST_NAMED_CODE + 1;

using NameTable = std::array<const char *, NAME_SLOTS>;

// One slot per code of the range, filled from the code list at compile time;
// a code outside the range never touches the table.
constexpr NameTable buildNameTable()
{
    NameTable table{};
    for (auto &slot : table)
        slot = "";
#define PEVRA_MESSAGE_CODE_SLOT(name, value)                                   \
    static_assert((value) >= FIRST_NAMED_CODE && (value) <= LAST_NAMED_CODE,   \
                  "named message codes lie in the table's range");             \
    table[(value) - FIRST_NAMED_CODE] = #name;
    PEVRA_MESSAGE_CODES(PEVRA_MESSAGE_CODE_SLOT)
#undef PEVRA_MESSAGE_CODE_SLOT
    return table;
}

constexpr NameTable NAME_TABLE = buildNameTable();

} // namespace

QString getAuditEventName(int code)
{
    if (code < FIRST_NAMED_CODE || code > LAST_NAMED_CODE)
        return QString();
    return QString::fromLatin1(NAME_TABLE[static_cast<size_t>(code - FIRST_NAMED_CODE)]);
}
