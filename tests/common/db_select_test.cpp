/*
 * Checks CHIntent::select and the SQL text that selectStatement builds. Items are written as
 * Class.Member, optionally with a result name in parentheses, and conditions and groupings use the
 * same member names, which become typed column names in the SQL. The statement text is tested with
 * registered classes alone, while the other tests run against tables made in set-up. The item list
 * is an in-out argument that the calls may rewrite, so most tests pass copies.
 */
#include "db_records.h"

using dbtest::DbtHolder;
using dbtest::DbtItem;
using dbtest::printed;
using dbtest::StoreTest;

namespace {

class DbSelectTest : public StoreTest
{
protected:
    void SetUp() override
    {
        // The base set-up registers the classes and sets up the pool; the tables are made from
        // those registrations, so this order matters.
        StoreTest::SetUp();
        createTables();
    }
    // Items and grouping are taken by value because select wants variables it can rewrite; the
    // caller's own list stays as it was. The offset is fixed at 0 and a limit of -1 means none.
    static HIntentList run(QStringList items, bool &ok, const QString &condition = QString(),
                           QString groupBy = QString(), bool distinct = false, int limit = -1)
    {
        HIntentList rows;
        printed([&] { rows = CHIntent::select(items, ok, condition, groupBy, distinct, 0, limit); });
        return rows;
    }
};

TEST(DbSelectSql, StatementTextAndQuotedResultNames)
{
    dbtest::registerTestClasses();
    struct Case {
        const char *name;
        QStringList items;
        // A value stands in braces and is quoted for SQL: {a'b} becomes 'a''b'.
        QString condition;
        QString groupBy;
        bool distinct;
        // Offset 0 with limit 5 gives "LIMIT 5", offset 2 with limit 3 gives "LIMIT 2 , 3", and
        // limit -1 leaves the clause out.
        int offset;
        int limit;
        std::string sql;
    };
    // A result name is class, three underscores, alias or member, then the type suffix: Rank(r)
    // becomes DbtItem___r_h_LONGLONG. An h_id column is appended unless the items already ask for
    // it. A renamed nested member also carries its real name, as in "_orig_Sub", and a class named
    // just in the condition still joins the FROM list.
    const std::vector<Case> cases = {
        {"alias, blanks and limit", {"DbtItem.Label", "DbtItem . Rank(r)"}, "", "", false, 0, 5,
         "SELECT DbtItem.Label_h_STRING AS \"DbtItem___Label_h_STRING\",DbtItem.Rank_h_LONGLONG AS "
         "\"DbtItem___r_h_LONGLONG\",DbtItem.h_id_h_LONGLONG AS \"DbtItem___h_id_h_LONGLONG\" FROM DbtItem LIMIT 5"},
        {"explicit id, distinct, condition", {"DbtItem.h_id", "DbtItem.Label(x\"y)"}, "DbtItem.Label = {a'b}", "",
         true, 2, 3,
         "SELECT DISTINCT DbtItem.h_id_h_LONGLONG AS \"DbtItem___h_id_h_LONGLONG\",DbtItem.Label_h_STRING AS "
         "\"DbtItem___x\"\"y_h_STRING\" FROM DbtItem WHERE DbtItem.Label_h_STRING = 'a''b' LIMIT 2 , 3"},
        {"nested member, second class, grouping", {"DbtHolder.Sub(s)"}, "DbtHolder.Count = DbtItem.Rank",
         "DbtHolder.Name", false, 0, -1,
         "SELECT DbtHolder.Sub_h_HINTENT AS \"DbtHolder___s_h_HINTENT_orig_Sub\",DbtHolder.h_id_h_LONGLONG AS "
         "\"DbtHolder___h_id_h_LONGLONG\" FROM DbtHolder,DbtItem WHERE DbtHolder.Count_h_LONGLONG = "
         "DbtItem.Rank_h_LONGLONG GROUP BY DbtHolder.Name_h_STRING"},
    };
    for (const Case &c : cases) {
        QStringList items = c.items;
        QString groupBy = c.groupBy;
        bool ok = false;
        EXPECT_EQ(CHIntent::selectStatement(items, ok, c.condition, groupBy, c.distinct, c.offset, c.limit).toStdString(),
                  c.sql)
            << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    // Both arguments are rewritten: the item loses its blanks and the grouping becomes a column
    // name.
    QStringList items = {"DbtItem . Label"};
    QString groupBy = "DbtItem.Label";
    bool ok = false;
    CHIntent::selectStatement(items, ok, "", groupBy, false, 0, -1);
    EXPECT_EQ(items, QStringList({"DbtItem.Label"}));
    EXPECT_EQ(groupBy, "DbtItem.Label_h_STRING");
}

TEST_F(DbSelectTest, RowsCarryTheSelectedMembers)
{
    storeItem("a", 1);
    storeItem("b", 2);
    bool ok = false;
    HIntentList rows = run({"DbtItem.Label", "DbtItem.Rank(r)"}, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->getString("Label"), "b");
    EXPECT_EQ(rows[1]->getLongLong("r"), 2);
    // The statement selects h_id in any case, but the row carries it just when the items asked for
    // it, as the next query does.
    EXPECT_FALSE(rows[1]->hasMember("h_id"));
    EXPECT_EQ(rows[1]->getClassName(), "CHIntent");

    rows = run({"DbtItem.Label", "DbtItem.h_id"}, ok, "DbtItem.Label = {b}");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GT(rows[0]->getLongLong("h_id"), 0);

    // The star is expanded in the caller's list, so select is called directly; through run the
    // expansion would stay in its copy.
    QStringList all = {"DbtItem.*"};
    QString noGroup;
    printed([&] { CHIntent::select(all, ok, "", noGroup, false, 0, 1); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(all.contains("DbtItem.Rank"));
    EXPECT_TRUE(all.contains("DbtItem.h_id"));
    EXPECT_FALSE(all.contains("DbtItem.*"));

    // The two labels differ, so neither DISTINCT nor the grouping merges the rows.
    rows = run({"DbtItem.Label"}, ok, "", "DbtItem.Label", true);
    EXPECT_EQ(rows.size(), 2);
}

TEST_F(DbSelectTest, NestedMembersAreLoadedComplete)
{
    DbtHolder holder;
    holder.setString("Name", "top");
    HSharedPtr sub(new DbtItem());
    sub->setString("Label", "sub");
    holder.setHIntent("Sub", sub);
    HSharedPtr one(new DbtItem());
    one->setString("Label", "one");
    HSharedPtr two(new DbtItem());
    two->setString("Label", "two");
    holder.setHIntentList("Items", HIntentList({one, two}));
    printed([&] { ASSERT_GT(holder.save(true), 0); });

    bool ok = false;
    // The items ask for the nested members as a whole, yet the loaded records have their own Label
    // filled. Sub is found under its result name s.
    const HIntentList rows = run({"DbtHolder.Name", "DbtHolder.Sub(s)", "DbtHolder.Items"}, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 1);
    // Stops the test before a null pointer would be dereferenced.
    ASSERT_TRUE(rows[0]->getHIntent("s"));
    EXPECT_EQ(rows[0]->getHIntent("s")->getString("Label"), "sub");
    const HIntentList items = rows[0]->getHIntentList("Items");
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->getString("Label"), "one");
}

TEST_F(DbSelectTest, RefusalsAnswerEmptyWithOkFalse)
{
    // printed is compared with the complete output, so an empty text means that the refusal is
    // silent.
    struct Case { const char *name; QStringList items; QString condition; QString groupBy; std::string printed; };
    const std::vector<Case> cases = {
        {"no items", {}, "", "", ""},
        {"no dot", {"DbtItemLabel"}, "", "", ""},
        {"unregistered class", {"Nope.Label"}, "", "", "Class Nope not registered or doesn't exist\n"},
        {"missing member", {"DbtItem.Nope"}, "", "", "Variable Nope not found in class DbtItem\n"},
        {"not an active record", {"DbtPlain.Note"}, "", "", "Class DbtPlain is not an active record enabled class\n"},
        {"unparsable condition", {"DbtItem.Label"}, "DbtItem.Label = {x", "",
         "Error parsing ident/value at DbtItem.Label = {\n"},
        {"condition on an unknown member", {"DbtItem.Label"}, "DbtItem.Nope = {x}", "",
         "Variable Nope not found in class DbtItem\n"},
        {"bad grouping", {"DbtItem.Label"}, "", "DbtItem.Nope", "Variable Nope not found in class DbtItem\n"},
    };
    for (const Case &c : cases) {
        QStringList items = c.items;
        QString groupBy = c.groupBy;
        // Starts true, so the refusal itself has to set it to false.
        bool ok = true;
        HIntentList rows;
        std::string out;
        EXPECT_NO_THROW(out = printed([&] { rows = CHIntent::select(items, ok, c.condition, groupBy, false, 0, -1); }))
            << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(rows.isEmpty()) << c.name;
        EXPECT_EQ(out, c.printed) << c.name;
    }
}

} // namespace
