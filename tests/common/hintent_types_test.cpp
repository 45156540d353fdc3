// The five record value types as the meta-type system sees them.
#include "hintent_testrecords.h"

#include <QSequentialIterable>
#include <gtest/gtest.h>

namespace {

// describeMember compares userType() with these stored ids and prints typeName(), so a stored id
// has to match what qMetaTypeId reports and its name has to resolve in both directions.
TEST(HIntentValueTypes, RegisteredUnderTheirNamesWithStableIds)
{
    struct Case
    {
        const char *name;
        int storedId;
        int askedId;
    };
    const Case cases[] = {
        {"HSharedPtr", HSharedPtrTypeId, qMetaTypeId<HSharedPtr>()},
        {"HIntentList", HIntentListTypeId, qMetaTypeId<HIntentList>()},
        {"IntList", IntListTypeId, qMetaTypeId<IntList>()},
        {"DoubleList", DoubleListTypeId, qMetaTypeId<DoubleList>()},
        {"BoolList", BoolListTypeId, qMetaTypeId<BoolList>()},
    };
    // Collects the ids met so far, so two types sharing one id fail at the second of them.
    QList<int> seen;
    for (const Case &c : cases) {
        EXPECT_GE(c.storedId, int(QMetaType::User)) << c.name;
        EXPECT_EQ(c.storedId, c.askedId) << c.name;
        EXPECT_EQ(QMetaType::type(c.name), c.storedId) << c.name;
        EXPECT_STREQ(QMetaType::typeName(c.storedId), c.name);
        EXPECT_FALSE(seen.contains(c.storedId)) << c.name;
        seen << c.storedId;
    }
}

TEST(HIntentValueTypes, ListsWalkAsSequences)
{
    CHIntent record("CTest");
    // 1 << 40 does not fit in 32 bits, so a walk that narrowed items to int would change it.
    record.setIntList("Ints", {1, qint64(1) << 40, -3});
    record.setHIntentList("Items", {HSharedPtr(new CHIntent("CA")), HSharedPtr(new CHIntent("CB"))});

    const QVariant *ints = record.findMemberValue("Ints");
    ASSERT_TRUE(ints && ints->canConvert<QVariantList>());
    QList<qint64> walked;
    for (const QVariant &item : ints->value<QSequentialIterable>()) {
        EXPECT_EQ(item.userType(), int(QMetaType::LongLong));
        walked << item.toLongLong();
    }
    EXPECT_EQ(walked, (QList<qint64>{1, qint64(1) << 40, -3}));

    const QVariant *items = record.findMemberValue("Items");
    ASSERT_TRUE(items && items->canConvert<QVariantList>());
    // held.value() gives a null pointer past the end, so a surplus item fails the comparison
    // instead of reading out of range; the count after the loop catches missing items.
    const HIntentList held = record.getHIntentList("Items");
    int index = 0;
    for (const QVariant &item : items->value<QSequentialIterable>()) {
        ASSERT_EQ(item.userType(), HSharedPtrTypeId);
        EXPECT_EQ(item.value<HSharedPtr>(), held.value(index++));
    }
    EXPECT_EQ(index, 2);
}

// qvariant_cast returns a default-constructed value when it has no conversion, so an empty list or
// a null pointer here means the cast was refused.
TEST(HIntentValueTypes, NoConversionBetweenValueTypes)
{
    const QVariant ints = QVariant::fromValue(IntList{1, 2});
    EXPECT_TRUE(qvariant_cast<DoubleList>(ints).isEmpty());
    EXPECT_TRUE(qvariant_cast<BoolList>(ints).isEmpty());
    EXPECT_FALSE(qvariant_cast<HSharedPtr>(ints));
    for (int scalar : {int(QMetaType::LongLong), int(QMetaType::Bool), int(QMetaType::Double),
                       int(QMetaType::QString)})
        EXPECT_FALSE(ints.canConvert(scalar)) << scalar;
}

} // namespace
