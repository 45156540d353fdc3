// Nested records: what is stored is always a clone of the caller's record,
// what is read is the stored record itself, and copies are deep.
#include "hintent_testrecords.h"

#include <gtest/gtest.h>

namespace {

// Gives a settings record an id and a creation time that differ from the fresh values, -1 and
// empty text, so that a reset can be told from a plain copy.
HSharedPtr storedSettings(int id)
{
    HSharedPtr settings(new CTestSettings());
    settings->setInt("h_id", id);
    settings->setString("created_at", "Mar-05-2024 02:03:04:007 pm");
    return settings;
}

TEST(HIntentNested, StoredRecordIsIndependentOfTheCallers)
{
    CHIntent holder("CHolder");
    CTestSettings original;
    ASSERT_TRUE(holder.setHIntentObject("Settings", &original));
    // Changes the original only after it was stored; the clone must still answer the class's
    // default mode, "ondemand".
    original.setString("Mode", "auto");

    const HSharedPtr stored = holder.getHIntent("Settings");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored.data(), &original);
    EXPECT_EQ(stored->getString("Mode"), "ondemand");
    EXPECT_EQ(stored->getParent(), &holder);
    // The parent link is set on the clone alone, so the caller's record does not end up pointing
    // at a holder it does not belong to.
    EXPECT_EQ(original.getParent(), nullptr);
    // The clone is of the record's own class.
    EXPECT_NE(dynamic_cast<CTestSettings *>(stored.data()), nullptr);
}

TEST(HIntentNested, ReadingSharesTheStoredRecord)
{
    CHIntent holder("CHolder");
    CHIntent child("CChild");
    holder.setHIntentObject("Child", &child);
    holder.setHIntentList("Items", {HSharedPtr(new CHIntent("CItem"))});

    // The write goes through a temporary pointer that is gone at the end of the line, and the next
    // read still sees it: the getter hands out the stored record, not a copy.
    holder.getHIntent("Child")->setString("Name", "changed");
    holder.getHIntentListItem("Items", 0)->setInt("Rank", 2);
    EXPECT_EQ(holder.getHIntent("Child")->getString("Name"), "changed");
    EXPECT_EQ(holder.getHIntentList("Items").first()->getInt("Rank"), 2);
    // Two reads must give the same object, as pointers are compared here and not contents.
    EXPECT_EQ(holder.getHIntent("Child"), holder.getHIntent("Child"));
}

TEST(HIntentNested, ResetGivesOnlyTheStoredCloneFreshIdentity)
{
    HSharedPtr settings = storedSettings(12);
    CTestSettings inner;
    inner.setInt("h_id", 30);
    // The inner record is of the same active class but one level deeper, which shows that a reset
    // does not descend into the clone.
    settings->setHIntentObject("Inner", &inner);
    CHIntent plain("CPlain");
    // Never made active, so its h_id is an ordinary member that a reset must leave at 7.
    plain.setInt("h_id", 7);

    struct Case
    {
        const char *name;
        bool reset;
        int id;
        const char *createdAt;
    };
    for (const Case &c : {Case{"with reset", true, -1, ""},
                          Case{"without reset", false, 12, "Mar-05-2024 02:03:04:007 pm"}}) {
        // A new holder for each case, so the second does not write over members stored by the
        // first.
        CHIntent holder("CHolder");
        ASSERT_TRUE(holder.setHIntent("Settings", settings, c.reset)) << c.name;
        ASSERT_TRUE(holder.setHIntentObject("Plain", &plain, c.reset)) << c.name;
        // Goes before the append, which needs an existing list. The loop below then sees two
        // items, one from each way of storing a record in a list.
        ASSERT_TRUE(holder.setHIntentList("List", {settings}, c.reset)) << c.name;
        ASSERT_TRUE(holder.appendObjectToHIntentList("List", settings.data(), c.reset)) << c.name;
        const HSharedPtr stored = holder.getHIntent("Settings");
        EXPECT_EQ(stored->getInt("h_id"), c.id) << c.name;
        EXPECT_EQ(stored->getString("created_at").toStdString(), c.createdAt) << c.name;
        for (const HSharedPtr &item : holder.getHIntentList("List")) {
            EXPECT_EQ(item->getInt("h_id"), c.id) << c.name;
            EXPECT_EQ(item->getParent(), &holder) << c.name;
        }
        // Records nested inside the clone, and records that are not active,
        // keep their identity.
        EXPECT_EQ(stored->getHIntent("Inner")->getInt("h_id"), 30) << c.name;
        EXPECT_EQ(holder.getHIntent("Plain")->getInt("h_id"), 7) << c.name;
    }
    // The source has been stored several times with a reset by now, and its own id must still be
    // 12.
    EXPECT_EQ(settings->getInt("h_id"), 12);
}

TEST(HIntentNested, RecordListSkipsNullsAndKeepsOrder)
{
    CHIntent holder("CHolder");
    HSharedPtr first(new CHIntent("CFirst"));
    HSharedPtr second(new CHIntent("CSecond"));
    ASSERT_TRUE(holder.setHIntentList("Items", {first, HSharedPtr(), second}));

    const HIntentList items = holder.getHIntentList("Items");
    // Two of the three entries remain. The test stops here on any other size, because items[1]
    // below would otherwise reach past the end.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->getClassName(), "CFirst");
    EXPECT_EQ(items[1]->getClassName(), "CSecond");
    EXPECT_NE(items[0], first);
    EXPECT_EQ(items[1]->getParent(), &holder);
}

TEST(HIntentNested, NestedRecordDiesWithItsLastHolderAsItsOwnClass)
{
    // Counts are taken relative to this number, so tracked records alive elsewhere do not upset
    // the test.
    const size_t before = CTrackedRecord::live().size();
    CTrackedRecord tracked;
    HSharedPtr kept;
    {
        CHIntent holder("CHolder");
        holder.setHIntentObject("Tracked", &tracked);
        holder.setHIntentObject("Dropped", &tracked);
        // Three more: the local record itself and one clone for each of the two members.
        EXPECT_EQ(CTrackedRecord::live().size(), before + 3);
        kept = holder.getHIntent("Tracked");
        holder.setString("Other", "x");
    }
    // The holder is gone and took the clone under "Dropped" with it. The local record and the
    // clone that kept still holds remain.
    EXPECT_EQ(CTrackedRecord::live().size(), before + 2);
    kept.reset();
    EXPECT_EQ(CTrackedRecord::live().size(), before + 1);
}

TEST(HIntentCopy, CopyIsDeepWithParentLinks)
{
    CHIntent grandHolder("CGrand");
    CHIntent original("CHolder");
    original.setParent(&grandHolder);
    original.setString("Name", "a");
    original.addKeyMember("Name");
    original.enableActiveRecord();
    CHIntent child("CChild");
    child.setIntList("Ids", {1, 2});
    original.setHIntentObject("Child", &child);
    original.setHIntentList("Items", {HSharedPtr(new CHIntent("CItem"))});

    const CHIntent copy(original);
    EXPECT_EQ(copy.getClassName(), "CHolder");
    // The copy takes over the link to the original's parent, whereas the records inside the copy
    // must point to the copy and not to the original.
    EXPECT_EQ(copy.getParent(), &grandHolder);
    EXPECT_TRUE(copy.isActiveRecord());
    EXPECT_EQ(copy.getKeyMembers(), QStringList{"Name"});
    const HSharedPtr copiedChild = copy.getHIntent("Child");
    EXPECT_NE(copiedChild, original.getHIntent("Child"));
    EXPECT_EQ(copiedChild->getParent(), &copy);
    EXPECT_EQ(copiedChild->getIntList("Ids"), (IntList{1, 2}));
    EXPECT_EQ(copy.getHIntentListItem("Items", 0)->getParent(), &copy);

    original.getHIntent("Child")->setString("Name", "changed");
    // The child was changed after the copy was made; seeing the new member here would mean that
    // both holders share one record.
    EXPECT_FALSE(copiedChild->hasMember("Name"));
}

TEST(HIntentCopy, CloneAndCreateKeepTheRecordClass)
{
    CTestSettings settings;
    settings.setString("Mode", "auto");
    // clone() and create() hand out plain pointers that the caller owns, so the scoped pointers
    // delete them even when an ASSERT leaves the test early.
    QScopedPointer<CHIntent> clone(settings.clone());
    QScopedPointer<CHIntent> fresh(settings.create());
    ASSERT_NE(dynamic_cast<CTestSettings *>(clone.data()), nullptr);
    ASSERT_NE(dynamic_cast<CTestSettings *>(fresh.data()), nullptr);
    EXPECT_EQ(clone->getString("Mode"), "auto");
    // create() starts from the class's defaults and carries nothing over: "ondemand", not the
    // "auto" set above.
    EXPECT_EQ(fresh->getString("Mode"), "ondemand");

    CHIntent anonymous("anonymous");
    anonymous.setString("Name", "a");
    QScopedPointer<CHIntent> plain(anonymous.create());
    // The name given to the constructor is not carried over either; a plain record creates one
    // named CHIntent.
    EXPECT_EQ(plain->getClassName(), "CHIntent");
    EXPECT_TRUE(plain->getMemberNames().isEmpty());
    EXPECT_FALSE(plain->isActiveRecord());
}

TEST(HIntentAssign, ReplacesEverythingOfTheTarget)
{
    CHIntent target("CTarget");
    target.setString("Old", "x");
    CTestSettings source;
    target.assign(source);
    EXPECT_EQ(target.getClassName(), "CTestSettings");
    EXPECT_FALSE(target.hasMember("Old"));
    EXPECT_TRUE(target.isActiveRecord());
    EXPECT_EQ(target.getString("Mode"), "ondemand");

    // copyFrom on its own merges: members the source lacks stay.
    CHIntent merged("CMerged");
    merged.setString("Old", "x");
    merged.copyFrom(source);
    EXPECT_EQ(merged.getString("Old"), "x");
    EXPECT_EQ(merged.getString("Mode"), "ondemand");
}

TEST(HIntentAssign, FromItselfOrFromItsOwnNestedRecord)
{
    // The counter is shared by the whole binary and is set back here, so that the final check
    // speaks for this test alone.
    CTrackedRecord::clonesOfFreedRecords() = 0;
    CHIntent holder("CHolder");
    {
        CHIntent child("CChild");
        child.setString("Name", "child");
        CTrackedRecord grandChild;
        grandChild.setString("Name", "grandchild");
        child.setHIntentObject("Grand", &grandChild);
        holder.setHIntentObject("Child", &child);
        // After this block the local originals are gone, and holder's own clones are the only
        // copies left. A later read cannot fall back on a caller's record.
        holder.setHIntentList("Items", {HSharedPtr(new CHIntent(child))});
    }
    holder.setString("Name", "holder");

    holder.assign(holder);
    EXPECT_EQ(holder.getString("Name"), "holder");
    EXPECT_EQ(holder.getHIntent("Child")->getString("Name"), "child");

    // The nested record is held only by the member being replaced: it must be
    // copied before the holder's old members are released.
    const CHIntent &child = *holder.getHIntent("Child");
    holder.assign(child);
    EXPECT_EQ(holder.getClassName(), "CChild");
    EXPECT_EQ(holder.getString("Name"), "child");
    EXPECT_FALSE(holder.hasMember("Items"));
    ASSERT_TRUE(holder.getHIntent("Grand"));
    EXPECT_EQ(holder.getHIntent("Grand")->getString("Name"), "grandchild");
    EXPECT_EQ(holder.getHIntent("Grand")->getParent(), &holder);
    // Freed memory may still hold the right text, so the checks above could pass by luck; this
    // count does not depend on that.
    EXPECT_EQ(CTrackedRecord::clonesOfFreedRecords(), 0);

    // The same through copyFrom, which replaces the very member it reads.
    CHIntent outer("COuter");
    {
        CHIntent source("CSource");
        source.setString("Name", "source");
        // Has a class name of its own, so "Self" can be seen to change from CSource to
        // CSourceInner once the copy is done.
        CHIntent sourceInner("CSourceInner");
        source.setHIntentObject("Self", &sourceInner);
        outer.setHIntentObject("Self", &source);
    }
    const CHIntent &inner = *outer.getHIntent("Self");
    // Copying "Self" replaces the member that holds inner, so the source would be destroyed
    // halfway through unless it is kept or copied first.
    outer.copyFrom(inner);
    EXPECT_EQ(outer.getClassName(), "CSource");
    EXPECT_EQ(outer.getString("Name"), "source");
    EXPECT_EQ(outer.getHIntent("Self")->getClassName(), "CSourceInner");
    EXPECT_EQ(outer.getHIntent("Self")->getParent(), &outer);
}

} // namespace
