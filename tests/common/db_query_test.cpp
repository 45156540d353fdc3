/*
 * Checks how CHIntent turns member names and values into SELECT statements, and how records are
 * found, counted and removed with them. The first test compares the SQL text alone and needs no
 * tables; the others run against tables created by the fixture. A search first selects ids and
 * then loads the rows behind them, which is why one test counts the row loads. Success is reported
 * apart from the result: ok can be true while nothing was found.
 */
#include "db_records.h"

#include <sqlite3.h>

using dbtest::DbtItem;
using dbtest::printed;
using dbtest::StoreTest;

namespace {

class DbQueryTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        createTables();
    }
    static QStringList labels(const HIntentList &list)
    {
        QStringList out;
        for (const HSharedPtr &r : list)
            out.append(r->getString("Label"));
        return out;
    }
};

TEST(DbQuerySql, SelectionTexts)
{
    dbtest::registerTestClasses();
    DbtItem r;
    // Shared start of the expected texts. The comparison is exact, so doubled and trailing blanks
    // are part of it.
    const std::string base = "SELECT h_id_h_LONGLONG FROM DbtItem WHERE ";
    struct Case { const char *name; QString sql; std::string expected; };
    // Member names become columns, and quotes in values are doubled. An unknown order member falls
    // back to h_id. In a list of members an unknown name is dropped with its value: Label, Nope,
    // Rank with x, y, 3 keeps x and 3. A pair with an empty value is dropped too, whereas the
    // single-member form compares with ''. If nothing usable is left, the text is empty. In
    // conditions values stand in braces, so the bare 3 is looked up as a member and refused.
    const std::vector<Case> cases = {
        {"by member", r.selectIdsByMemberSql("Label", "a'b", 0, 1, "h_id", true, false),
         base + "Label_h_STRING='a''b' ORDER BY h_id_h_LONGLONG ASC LIMIT 1 "},
        {"offset and descending order", r.selectIdsByMemberSql("Rank", "3", 20, 10, "Rank", false, false),
         base + "Rank_h_LONGLONG='3' ORDER BY Rank_h_LONGLONG DESC LIMIT 20 , 10"},
        {"unknown order member, parent columns", r.selectIdsByMemberSql("Label", "", 0, -1, "Nope", true, true),
         "SELECT h_id_h_LONGLONG,attachable_type_h_STRING,attachable_id_h_LONGLONG FROM DbtItem WHERE "
         "Label_h_STRING='' ORDER BY h_id_h_LONGLONG ASC LIMIT -1 "},
        {"unknown member", r.selectIdsByMemberSql("Nope", "x", 0, 1, "h_id", true, false), ""},
        {"several members, one unknown",
         r.selectIdsByMembersSql({"Label", "Nope", "Rank"}, {"x", "y", "3"}, 0, 1, "h_id", true, false),
         base + " Label_h_STRING='x'  AND  Rank_h_LONGLONG='3'  ORDER BY h_id_h_LONGLONG ASC LIMIT 1 "},
        {"several members, none left",
         r.selectIdsByMembersSql({"Nope", "Label"}, {"x", ""}, 0, 1, "h_id", true, false), ""},
        {"counts differ", r.selectIdsByMembersSql({"Label"}, {"x", "y"}, 0, 1, "h_id", true, false), ""},
        {"condition", r.selectIdsByConditionSql("( Rank >= {3} ) and Label like {it's a}", 0, 1, "h_id", true),
         base + " ( Rank_h_LONGLONG >= '3' )  AND Label_h_STRING like 'it''s a' ORDER BY h_id_h_LONGLONG ASC LIMIT 1 "},
        {"condition between members", r.selectIdsByConditionSql("Rank != h_id", 0, 5, "", true),
         base + "Rank_h_LONGLONG != h_id_h_LONGLONG ORDER BY h_id_h_LONGLONG ASC LIMIT 5 "},
        {"bare value is a member name", r.selectIdsByConditionSql("Rank = 3", 0, 1, "h_id", true), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.sql.toStdString(), c.expected) << c.name;
    // Starts non-empty, so the check below shows that the unclosed brace really returned an empty
    // text.
    QString refused = "not empty";
    EXPECT_EQ(printed([&] { refused = r.selectIdsByConditionSql("Rank = {3", 0, 1, "h_id", true); }),
              "Error parsing ident/value at Rank = {\n");
    EXPECT_EQ(refused, "");
}

TEST_F(DbQueryTest, FindsPagesAndCounts)
{
    const char *labelsIn[] = {"a'b", "plain", "x' OR '1'='1", "with blank", "plain"};
    qint64 rank = 0;
    // Ranks run from 1 to 5 in this order, so "plain" is stored twice, with ranks 2 and 5.
    for (const char *label : labelsIn)
        storeItem(label, ++rank);

    bool ok = false;
    HSharedPtr found = CHIntent::findFirst("DbtItem", ok, "Label", "a'b");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getLongLong("Rank"), 1);
    // A value can never widen the selection.
    found = CHIntent::findFirst("DbtItem", ok, "Label", "nothing' OR '1'='1");
    // No match is a successful search: ok is true and the record null. The unregistered class
    // below turns ok false instead.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(found);
    found = CHIntent::findFirst("NoSuchClass", ok, "Label", "a'b");
    EXPECT_FALSE(ok);
    // No row has rank 99, so only the first half of the condition matches, and that is row 4.
    found = CHIntent::findFirstByCondition("DbtItem", ok, "Label = {with blank} or Rank = {99}");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getLongLong("Rank"), 4);

    struct Page { int offset; int limit; const char *order; bool ascending; QStringList labels; };
    // Offset 3 with limit -1 returns the rest, rows 4 and 5. Limit 0 returns nothing and still
    // counts as a success.
    const Page pages[] = {
        {0, 2, "h_id", true, {"a'b", "plain"}},
        {2, 2, "h_id", true, {"x' OR '1'='1", "with blank"}},
        {3, -1, "h_id", true, {"with blank", "plain"}},
        {0, 2, "Rank", false, {"plain", "with blank"}},
        {0, 0, "h_id", true, {}},
    };
    for (const Page &p : pages) {
        EXPECT_EQ(labels(CHIntent::findAll("DbtItem", ok, p.offset, p.limit, p.order, p.ascending)), p.labels)
            << p.offset << " " << p.limit;
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(labels(CHIntent::findAll("DbtItem", ok, "Label", "plain", 0, -1, "Rank", false)),
              QStringList({"plain", "plain"}));
    EXPECT_EQ(CHIntent::findAll("DbtItem", ok, QStringList({"Label", "Rank"}), QStringList({"plain", "2"}), 0, 5,
                                "h_id", true)
                  .size(),
              1);
    EXPECT_EQ(CHIntent::getFirstRecord("DbtItem", ok)->getString("Label"), "a'b");

    EXPECT_TRUE(CHIntent::exists("DbtItem", ok, "Label", "plain"));
    EXPECT_TRUE(ok);
    // Both pairs must hold for the same row: "plain" has ranks 2 and 5, while rank 3 belongs to
    // another label.
    EXPECT_FALSE(CHIntent::exists("DbtItem", ok, QStringList({"Label", "Rank"}), QStringList({"plain", "3"})));
    EXPECT_TRUE(ok);
    // An empty value is refused and not searched for. The answer false looks like "not found", so
    // only ok tells the two apart.
    EXPECT_FALSE(CHIntent::exists("DbtItem", ok, "Label", ""));
    EXPECT_FALSE(ok);

    EXPECT_EQ(CHIntent::count("DbtItem"), 5);
    EXPECT_EQ(CHIntent::count("DbtHolder"), 0);
    // -1 marks a class that can't be counted, as opposed to 0 for an empty table.
    EXPECT_EQ(CHIntent::count("NoSuchClass"), -1);
}

TEST_F(DbQueryTest, FirstRecordLoadsOnlyTheFirstRow)
{
    for (qint64 rank = 1; rank <= 4; ++rank)
        storeItem(rank == 1 ? "first" : "later", rank);
    // Count the row loads on the one pooled connection the query will use.
    int rowLoads = 0;
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    // SQLite calls this as each statement starts, with its SQL text as the last argument. Only
    // loads of whole rows are counted; the selection of ids begins differently and is ignored.
    sqlite3_trace_v2(
        c->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *count, void *, void *sql) {
            if (QString(static_cast<const char *>(sql)).startsWith("SELECT * FROM DbtItem"))
                ++*static_cast<int *>(count);
            return 0;
        },
        &rowLoads);
    CDBConnectionPool::instance().release(c);
    // With a single idle connection, the query below has to use the traced one.
    ASSERT_EQ(CDBConnectionPool::instance().idleCount(), 1);

    bool ok = false;
    const HSharedPtr first = CHIntent::getFirstRecord("DbtItem", ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getString("Label"), "first");
    // All four rows match, yet only one may be loaded: the limit must act before loading, not on a
    // finished list.
    EXPECT_EQ(rowLoads, 1);
    c = CDBConnectionPool::instance().acquire();
    // The trace holds the address of a local variable and the connection outlives this test, so it
    // has to be removed before the test ends.
    sqlite3_trace_v2(c->handle(), 0, nullptr, nullptr);
    CDBConnectionPool::instance().release(c);
}

TEST_F(DbQueryTest, RemovingAllOfANestedClassUnlinksItFromItsHolders)
{
    dbtest::DbtHolder holder;
    HSharedPtr one(new DbtItem());
    one->setString("Label", "one");
    holder.setHIntentList("Items", HIntentList({one, HSharedPtr(new DbtItem())}));
    int id = 0;
    printed([&] { id = holder.save(true); });
    ASSERT_GT(id, 0);
    // Two links for the elements of Items and one for the nested record in Sub.
    ASSERT_EQ(column("SELECT count(*) FROM DbtHolder_polymorphic"), QStringList({"3"}));

    printed([] { EXPECT_TRUE(CHIntent::removeAll("DbtItem")); });
    EXPECT_EQ(column("SELECT count(*) FROM DbtHolder_polymorphic"), QStringList({"0"}));
    // The holder no longer reads back records whose rows are gone.
    dbtest::DbtHolder again;
    // Only the id is set, so the list checked below can't come from values given here.
    again.setInt("h_id", id);
    printed([&] { EXPECT_EQ(again.save(false), id); });
    EXPECT_EQ(again.getHIntentList("Items").size(), 0);
}

TEST_F(DbQueryTest, RemovalsAndTables)
{
    // More matches than any fixed cap would let through.
    ASSERT_TRUE(exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                     "INSERT INTO DbtItem (Label_h_STRING, Rank_h_LONGLONG) SELECT 'many', i FROM n"));
    storeItem("keep", 1);
    storeItem("other", 2);
    printed([] {
        // The recursion ends with i = 10001, so that many rows match and all have to go.
        EXPECT_TRUE(CHIntent::removeWhere("DbtItem", "Label", "many"));
        // An empty value removes nothing and answers false, so a blank input can't clear the
        // table. A value without a match answers false as well.
        EXPECT_FALSE(CHIntent::removeWhere("DbtItem", "Label", ""));
        EXPECT_FALSE(CHIntent::removeWhere("DbtItem", QStringList({"Label"}), QStringList({"absent"})));
    });
    bool ok = false;
    EXPECT_EQ(labels(CHIntent::findAll("DbtItem", ok, 0, -1, "h_id", true)), QStringList({"keep", "other"}));
    printed([] { EXPECT_TRUE(CHIntent::removeAll("DbtItem")); });
    EXPECT_EQ(CHIntent::count("DbtItem"), 0);

    const QStringList tables = CHIntent::getTableNames();
    EXPECT_TRUE(tables.contains("DbtItem"));
    EXPECT_TRUE(tables.contains("DbtHolder_polymorphic"));
    // An empty list counts as success.
    EXPECT_TRUE(CHIntent::dropTables({}));
    // Each name is handled by itself: the first and last fail and make the answer false, but
    // DbtKeyed between them is still dropped.
    std::string out = printed([] { EXPECT_FALSE(CHIntent::dropTables({"NoSuchTable", "DbtKeyed", "x; DROP TABLE DbtItem"})); });
    EXPECT_NE(out.find("NoSuchTable Error 1 :: no such table: NoSuchTable\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error x; DROP TABLE DbtItem is not a valid table or column name\n"), std::string::npos) << out;
    EXPECT_FALSE(CHIntent::getTableNames().contains("DbtKeyed"));
    // The name that contains a whole statement was refused before reaching SQLite, so this table
    // is still there.
    EXPECT_TRUE(CHIntent::getTableNames().contains("DbtItem"));
}

} // namespace
