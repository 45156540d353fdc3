#include "hintent/hintenttypes.h"

#include "hintent/hintent.h"

// Constant-initialised, so a registration that runs during another unit's
// static initialisation, before this unit's, finds them and keeps its values.
int HSharedPtrTypeId = 0;
int HIntentListTypeId = 0;
int IntListTypeId = 0;
int DoubleListTypeId = 0;
int BoolListTypeId = 0;

void registerHIntentValueTypes()
{
    // BoolList is set last, so a non-zero value means all five are in place.
    if (BoolListTypeId != 0)
        return;
    // Asking for an id registers the type under its declared name; for the
    // lists Qt also registers the converter to its sequential-iterable view
    // (elements as LongLong, Double, Bool or HSharedPtr variants), which it
    // removes again at exit.
    HSharedPtrTypeId = qMetaTypeId<HSharedPtr>();
    HIntentListTypeId = qMetaTypeId<HIntentList>();
    IntListTypeId = qMetaTypeId<IntList>();
    DoubleListTypeId = qMetaTypeId<DoubleList>();
    BoolListTypeId = qMetaTypeId<BoolList>();
}

namespace {

struct ValueTypeRegistration
{
    ValueTypeRegistration() { registerHIntentValueTypes(); }
};

const ValueTypeRegistration valueTypeRegistration;

} // namespace
