/*
 * Exercises reading records back from SQLite: rows go in as raw SQL in their stored text forms,
 * are loaded through CHIntent and are then compared member by member. The fixture creates the
 * tables before each test, and its helpers write records and link rows directly, so the expected
 * values don't depend on the saving code. A load sets h_id on a blank record, borrows a connection
 * from the pool and calls loadById, which answers the id, or 0 on failure. Nested records are
 * found through the holder's _polymorphic table, whose rows name the child's id, class and member.
 * The last test runs without the fixture, on records held in memory.
 */
#include "db_records.h"

#include <algorithm>
#include <thread>

using dbtest::DbtHolder;
using dbtest::DbtItem;
using dbtest::printed;
using dbtest::StoreTest;

namespace {

class DbLoadingTest : public StoreTest
{
protected:
    // Runs before each test, so both tables exist by the time a body inserts its first row.
    void SetUp() override
    {
        StoreTest::SetUp();
        createTables();
    }
    // Rank gets the same number as the id, because one arg() call fills both %1 places: item(1,
    // "a") stores Rank 1, which a later check relies on. The label is put into the SQL as it is,
    // so a quote in it has to arrive already doubled. A failed assertion leaves only this helper;
    // the test goes on.
    static void item(int id, const char *label)
    {
        ASSERT_TRUE(exec(QString("INSERT INTO DbtItem (h_id_h_LONGLONG, Label_h_STRING, Rank_h_LONGLONG) "
                                 "VALUES (%1, '%2', %1)")
                             .arg(id)
                             .arg(label)));
    }
    // The holder's name only selects the link table, and neither parent nor child has to exist,
    // which lets tests write dangling links. Type and member are filled in by one two-argument
    // arg() call, so a % sequence inside the first is not taken for a place of the second.
    static void link(const char *holder, int parent, int child, const char *type, const char *member)
    {
        ASSERT_TRUE(exec(QString("INSERT INTO %1_polymorphic (parent_id,child_id,child_type,child_name) "
                                 "VALUES (%2, %3, '%4', '%5')")
                             .arg(holder)
                             .arg(parent)
                             .arg(child)
                             .arg(type, member)));
    }
    // The values are the raw end of the VALUES list: ten SQL literals, from Count to Items, in the
    // column order given here. They are joined by concatenation and not by arg(), so a % in them
    // has no effect.
    static void holder(int id, const QString &values)
    {
        ASSERT_TRUE(exec("INSERT INTO DbtHolder (h_id_h_LONGLONG, Count_h_LONGLONG, Flag_h_BOOL, Ratio_h_DOUBLE, "
                         "Name_h_STRING, Tags_h_STRINGLIST, Ints_h_INTLIST, Doubles_h_DOUBLELIST, "
                         "Bools_h_BOOLLIST, Sub_h_HINTENT, Items_h_HINTENTLIST) VALUES ("
                         + QString::number(id) + "," + values + ")"));
    }
    static QStringList labels(const HIntentList &list)
    {
        QStringList out;
        for (const HSharedPtr &r : list)
            out.append(r->getString("Label"));
        return out;
    }
    // Answers what loadById answers: the id when the row was read, otherwise 0. The connection
    // goes back to the pool right after the load, so the next call can draw the same one.
    // printed() keeps the layer's console output out of the test log.
    static int load(CHIntent &record, int id)
    {
        record.setInt("h_id", id);
        CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
        int answer = 0;
        printed([&] { answer = record.loadById(c); });
        CDBConnectionPool::instance().release(c);
        return answer;
    }
};

TEST_F(DbLoadingTest, EveryStoredFormReadsBack)
{
    // The values are what holder() takes after the id; the check receives the record once it has
    // been loaded.
    struct Case {
        const char *name;
        QString values;
        std::function<void(const DbtHolder &)> check;
    };
    // Lists are stored as one text whose pieces are joined by |$|. In the typical row '1|$|0|$|5'
    // reads as true, false, true, so a nonzero number counts as true and not just 1.
    const std::vector<Case> cases = {
        {"typical", "7, 'TRUE', 2.5, 'it''s', 'a|$|b', '1|$|-2', '1.5|$|2', '1|$|0|$|5', 'DbtItem', 'DbtItem'",
         [](const DbtHolder &r) {
             EXPECT_EQ(r.getLongLong("Count"), 7);
             EXPECT_TRUE(r.getBool("Flag"));
             EXPECT_DOUBLE_EQ(r.getDouble("Ratio"), 2.5);
             EXPECT_EQ(r.getString("Name"), "it's");
             EXPECT_EQ(r.getStringList("Tags"), QStringList({"a", "b"}));
             EXPECT_EQ(r.getIntList("Ints"), IntList({1, -2}));
             EXPECT_EQ(r.getDoubleList("Doubles"), DoubleList({1.5, 2.0}));
             EXPECT_EQ(r.getBoolList("Bools"), BoolList({true, false, true}));
         }},
        {"edges", "0, 'true', 0, '', '', 'x|$|4', 'y', '', '', ''",
         [](const DbtHolder &r) {
             // Only the exact text TRUE is true; empty text is an empty list;
             // what does not convert reads as 0.
             EXPECT_FALSE(r.getBool("Flag"));
             EXPECT_EQ(r.getStringList("Tags"), QStringList());
             // A piece that does not convert still keeps its place: 'x|$|4' gives two numbers, 0
             // and 4.
             EXPECT_EQ(r.getIntList("Ints"), IntList({0, 4}));
             EXPECT_EQ(r.getDoubleList("Doubles"), DoubleList({0.0}));
             EXPECT_EQ(r.getBoolList("Bools"), BoolList());
         }},
        {"empty pieces kept", "0, 'FALSE', 0, '', 'a|$||$|b', '', '', '', 'Unregistered', ''",
         [](const DbtHolder &r) {
             // Two separators in a row enclose an empty piece, so 'a|$||$|b' has three entries.
             // Wholly empty text, as in the case above, gives no entry at all.
             EXPECT_EQ(r.getStringList("Tags"), QStringList({"a", "", "b"}));
             // An unknown nested class leaves the member as it was.
             EXPECT_EQ(r.getHIntent("Sub")->getClassName(), "DbtItem");
         }},
    };
    // Each case gets its own row, numbered from 1, so no case reads what another one stored.
    int id = 0;
    for (const Case &c : cases) {
        holder(++id, c.values);
        DbtHolder record;
        EXPECT_EQ(load(record, id), id) << c.name;
        // Failures inside the check would otherwise not show which case they belong to.
        SCOPED_TRACE(c.name);
        c.check(record);
    }
    // No row has id 99, and -1 is the id of a record without identity. Both answer 0, which
    // callers must read as nothing loaded.
    DbtHolder missing;
    EXPECT_EQ(load(missing, 99), 0);
    EXPECT_EQ(load(missing, -1), 0);
}

TEST_F(DbLoadingTest, TextsReadBackWhateverTheRowReadBefore)
{
    // Rows read one after another, whose texts repeat, change in place
    // (same length), are empty, NULL, long or not ASCII: each record gets
    // its own row's text, in either order.
    const QString longText(100, QLatin1Char('x'));
    // The first text is an SQL literal with its quotes, the second what the record must return.
    // NULL is expected as a null QString, '' as an empty one.
    struct Row { QString sql; QString text; };
    // The order of the rows is the test. 'same' and 'samf' differ in one byte at equal length,
    // NULL stands between two empty texts, and the accented word takes five bytes in UTF-8 before
    // the four of 'cafe'.
    const std::vector<Row> rows = {
        {"'same'", "same"},   {"'same'", "same"},     {"'samf'", "samf"},   {"''", ""},
        {"NULL", QString()},  {"''", ""},             {"'" + longText + "'", longText},
        {"'" + longText + "'", longText},             {"'caf\u00e9'", QString::fromUtf8("caf\u00e9")},
        {"'cafe'", "cafe"},   {"'same'", "same"},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(exec(QString("INSERT INTO DbtItem (h_id_h_LONGLONG, Label_h_STRING) VALUES (%1, %2)")
                             .arg(i + 1)
                             .arg(rows[i].sql)));
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The second pass runs backwards, so a row is read after its other neighbour: 'samf' follows
    // 'same' the first time and '' the second time.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i : order) {
            DbtItem record;
            ASSERT_EQ(load(record, static_cast<int>(i + 1)), static_cast<int>(i + 1));
            const QString text = record.getString("Label");
            EXPECT_EQ(text, rows[i].text) << "row " << i + 1 << " pass " << pass;
            // QString treats null and empty as equal, so the comparison above can't tell NULL from
            // ''. This one does.
            EXPECT_EQ(text.isNull(), rows[i].text.isNull()) << "row " << i + 1 << " pass " << pass;
        }
        std::reverse(order.begin(), order.end());
    }
}

TEST_F(DbLoadingTest, TheFirstTextAThreadReadsIsItsOwnWhateverItsBytes)
{
    // What a load keeps of the texts it read is per thread: a new thread
    // starts with nothing kept, and no text (65 NUL bytes included) may be
    // taken for one kept before.
    ASSERT_TRUE(exec("INSERT INTO DbtItem (h_id_h_LONGLONG, Label_h_STRING) VALUES (1, CAST(zeroblob(65) AS TEXT))"));
    // If the load fails in the thread, this start value stays and the comparison below fails.
    QString text = QStringLiteral("unread");
    std::thread([&] {
        DbtItem record;
        if (load(record, 1) == 1)
            text = record.getString("Label");
    }).join();
    // The length counts as well as the bytes: a reader that stopped at the first NUL would return
    // an empty text.
    EXPECT_EQ(text, QString(65, QChar(0)));
}

TEST_F(DbLoadingTest, ColumnsChangedBetweenLoadsAreReadAgain)
{
    item(1, "a");
    // One connection throughout, as a load of many records holds it: the
    // second load runs the compiled form the first one left, which SQLite
    // compiles again for the changed table.
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    // Unlike load(), this stays on the connection held by the test. Through the pool, nothing here
    // would show that both loads share one compiled statement.
    auto loadOn = [&](DbtItem &record) {
        record.setInt("h_id", 1);
        int answer = 0;
        printed([&] { answer = record.loadById(c); });
        return answer;
    };
    DbtItem before;
    EXPECT_EQ(loadOn(before), 1);
    EXPECT_EQ(before.getString("Label"), "a");
    // The column now names another type: its text no longer fits the
    // record's member, which keeps its default.
    CDBStatement *rename = c->prepare("ALTER TABLE DbtItem RENAME COLUMN Label_h_STRING TO Label_h_LONGLONG");
    ASSERT_TRUE(rename);
    EXPECT_TRUE(rename->step());
    c->finalize(rename);
    // A fresh record, so an old label can't be mistaken for one that was just read.
    DbtItem after;
    EXPECT_EQ(loadOn(after), 1);
    EXPECT_EQ(after.getString("Label"), "");
    // Rank still arrives, so a column that doesn't fit is passed over without ending the load.
    EXPECT_EQ(after.getLongLong("Rank"), 1);
    CDBConnectionPool::instance().release(c);
}

TEST_F(DbLoadingTest, NestedRecordsComeThroughLinkRowsInIdOrder)
{
    holder(1, "0, 'FALSE', 0, 'top', '', '', '', '', 'DbtItem', 'DbtItem'");
    item(4, "sub");
    item(9, "second");
    item(6, "first");
    // Item 9 is linked before item 6, yet the list must come back as 6, 9: the child id decides
    // the order, not the order of insertion. The labels "first" and "second" follow the ids.
    link("DbtHolder", 1, 4, "DbtItem", "Sub");
    link("DbtHolder", 1, 9, "DbtItem", "Items");
    link("DbtHolder", 1, 6, "DbtItem", "Items");
    // A link row of another holder is not this record's.
    link("DbtHolder", 2, 5, "DbtItem", "Items");

    DbtHolder record;
    ASSERT_EQ(load(record, 1), 1);
    const HSharedPtr sub = record.getHIntent("Sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->getString("Label"), "sub");
    EXPECT_EQ(sub->getLongLong("h_id"), 4);
    // Compared by address: the parent is the very object that was loaded, not another record with
    // the same id.
    EXPECT_EQ(sub->getParent(), &record);
    const HIntentList items = record.getHIntentList("Items");
    EXPECT_EQ(labels(items), QStringList({"first", "second"}));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->getLongLong("h_id"), 6);
}

// The links are followed in id order 2, 3, 4. Item 2 is already in the list when the unknown class
// of link 3 ends the load, and item 4 is not reached although its row exists. The answer is 0
// while the record stays partly filled, so a caller has to go by the answer.
TEST_F(DbLoadingTest, UnregisteredChildClassEndsTheLoad)
{
    holder(1, "0, 'FALSE', 0, '', '', '', '', '', 'DbtItem', 'DbtItem'");
    item(2, "kept");
    link("DbtHolder", 1, 2, "DbtItem", "Items");
    link("DbtHolder", 1, 3, "NoSuchClass", "Items");
    item(4, "after");
    link("DbtHolder", 1, 4, "DbtItem", "Items");
    DbtHolder record;
    EXPECT_EQ(load(record, 1), 0);
    EXPECT_EQ(labels(record.getHIntentList("Items")), QStringList({"kept"}));
}

TEST_F(DbLoadingTest, LinkCycleOfAnOldDatabaseEnds)
{
    // Holder 1 lists holder 2, which lists holder 1 again and itself.
    holder(1, "1, 'FALSE', 0, 'one', '', '', '', '', '', 'DbtHolder'");
    holder(2, "2, 'FALSE', 0, 'two', '', '', '', '', '', 'DbtHolder'");
    link("DbtHolder", 1, 2, "DbtHolder", "Items");
    link("DbtHolder", 2, 1, "DbtHolder", "Items");
    link("DbtHolder", 2, 2, "DbtHolder", "Items");
    DbtHolder record;
    EXPECT_EQ(load(record, 1), 1);
    const HIntentList items = record.getHIntentList("Items");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->getString("Name"), "two");
    // Both links of holder 2 lead to holders already met on the way, 1 and 2 itself, so they are
    // left out and its list stays empty. The load still counts as successful.
    EXPECT_TRUE(items[0]->getHIntentList("Items").isEmpty());

    // Removing it follows the same links and ends too, taking both rows.
    printed([&] { EXPECT_TRUE(record.remove()); });
    EXPECT_EQ(column("SELECT count(*) FROM DbtHolder"), QStringList({"0"}));
    EXPECT_EQ(column("SELECT count(*) FROM DbtHolder_polymorphic"), QStringList({"0"}));
}

TEST_F(DbLoadingTest, SelectionsLoadFirstOrAll)
{
    item(1, "a");
    item(2, "b");
    bool ok = false;
    HSharedPtr first;
    printed([&] {
        // Descending order puts id 2 first, hence the label "b".
        first = CHIntent::loadFirstBySql(HSharedPtr(new DbtItem()),
                                         "SELECT h_id_h_LONGLONG FROM DbtItem ORDER BY h_id_h_LONGLONG DESC", ok);
    });
    EXPECT_TRUE(ok);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getString("Label"), "b");

    struct Case { const char *sql; const char *className; QStringList labels; bool ok; };
    // The flag tells whether the SQL could be run, not whether something was found: an empty
    // selection and an unregistered class both give an empty list with ok true. Only the broken
    // statement turns it false.
    const Case cases[] = {
        {"SELECT h_id_h_LONGLONG FROM DbtItem", "DbtItem", {"a", "b"}, true},
        {"SELECT h_id_h_LONGLONG FROM DbtItem WHERE 0", "DbtItem", {}, true},
        {"SELECT h_id_h_LONGLONG FROM", "DbtItem", {}, false},
        {"SELECT h_id_h_LONGLONG FROM DbtItem", "NoSuchClass", {}, true},
    };
    for (const Case &c : cases) {
        HIntentList all;
        printed([&] { all = CHIntent::loadAllBySql(c.sql, c.className, ok); });
        EXPECT_EQ(labels(all), c.labels) << c.sql;
        EXPECT_EQ(ok, c.ok) << c.sql;
    }
    // Both variables hold a success from before, so this shows that a failure resets the flag and
    // returns a null record.
    printed([&] { first = CHIntent::loadFirstBySql(HSharedPtr(new DbtItem()), "SELECT nothing FROM", ok); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(first);
}

TEST_F(DbLoadingTest, LinkQueriesTakeAnyMemberName)
{
    link("DbtHolder", 1, 2, "DbtItem", "it''s"); // quote doubled for the raw SQL
    DbtHolder record;
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    std::string out = printed([&] {
        // The member name is passed with its single quote, undoubled. The result maps the child id
        // to class and member, joined by _h_.
        EXPECT_EQ(record.loadChildLinks(c, "it's", "DbtHolder", 1).value(2), "DbtItem_h_it's");
        EXPECT_TRUE(record.loadChildLinks(c, "", "DbtHolder", 0).isEmpty());
        EXPECT_TRUE(record.loadChildLinks(c, "", "DbtHolder; DROP TABLE DbtItem", 1).isEmpty());
    });
    // A table name can't be bound as a parameter, so it is checked and refused with this message.
    // Being the whole output, it also shows that the first two calls printed nothing.
    EXPECT_EQ(out, "Error DbtHolder; DROP TABLE DbtItem is not a valid table or column name\n");
    CDBConnectionPool::instance().release(c);
}

TEST(DbRecordHelpers, IdentityResetAndListItemRemoval)
{
    // A plain TEST has no fixture to register the classes, so it is done here.
    dbtest::registerTestClasses();
    DbtHolder record;
    record.setInt("h_id", 1);
    HIntentList items;
    for (int i = 0; i < 3; ++i) {
        HSharedPtr element(new DbtItem());
        element->setInt("h_id", 10 + i);
        element->setString("Label", QString::number(i));
        items.append(element);
    }
    record.setHIntentList("Items", items);
    record.getHIntent("Sub")->setInt("h_id", 5);
    // Goes down through the nested record and the list elements. Each ends with id -1, while the
    // elements had 10, 11 and 12.
    record.resetIdentityRecursive();
    EXPECT_EQ(record.getLongLong("h_id"), -1);
    EXPECT_EQ(record.getHIntent("Sub")->getLongLong("h_id"), -1);
    for (const HSharedPtr &element : record.getHIntentList("Items"))
        EXPECT_EQ(element->getLongLong("h_id"), -1);

    // A plain pointer, valid only because the record's list keeps the element alive. After index 0
    // is removed, this element must be the one at index 0.
    const CHIntent *middle = record.getHIntentList("Items")[1].data();
    record.setIntList("Ints", IntList({7}));
    struct Case { const char *member; qint64 index; bool removed; int sizeAfter; };
    // The cases run in order on one record. Index 3 is one past the end and, like -1, changes
    // nothing; index 0 then leaves two of three. A size of -1 means that the member is not a list
    // or does not exist.
    const Case cases[] = {
        {"Items", 3, false, 3}, {"Items", -1, false, 3}, {"Items", 0, true, 2},
        {"Ints", 0, true, 0},   {"Name", 0, false, -1},   {"Missing", 0, false, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(record.removeListItem(c.member, c.index), c.removed) << c.member << c.index;
        EXPECT_EQ(record.getListSize(c.member), c.sizeAfter) << c.member << c.index;
    }
    // The list keeps the same element objects and its type.
    EXPECT_EQ(record.getHIntentList("Items")[0].data(), middle);
    EXPECT_EQ(record.getMemberType("Ints"), IntListTypeId);
    bool ok = false;
    EXPECT_EQ(record.getHIntentByValue("Sub", &ok), record.getHIntent("Sub"));
    EXPECT_TRUE(ok);
}

} // namespace
