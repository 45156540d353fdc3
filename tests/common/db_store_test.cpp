/*
 * Checks how trees of records are stored, loaded and removed. save(true) writes a record with its
 * nested ones and answers the row id or 0, save(false) loads by h_id, and remove deletes the tree;
 * an h_id of -1 marks a record without a row. Nested rows are tied to their holder by link rows
 * and by their own attachable columns. Failures come from triggers, a deferred constraint or
 * invalid records, after which both the tables and the ids in memory are compared with the state
 * before.
 */
#include "db_records.h"

#include <sqlite3.h>

using dbtest::DbtHolder;
using dbtest::DbtItem;
using dbtest::printed;
using dbtest::StoreTest;

namespace {

// Three levels: a trunk holds a branch, which holds an item.
class DbtBranch : public CHIntentClass<DbtBranch>
{
public:
    DbtBranch()
    {
        setClassName("DbtBranch");
        setString("Label", "");
        // Filled at construction, so a new branch already has a leaf whose label a test can set.
        setHIntent("Leaf", HSharedPtr(new DbtItem()));
        enableActiveRecord();
    }
};

class DbtTrunk : public CHIntentClass<DbtTrunk>
{
public:
    DbtTrunk()
    {
        setClassName("DbtTrunk");
        setString("Name", "");
        // The new branch brings its own leaf, so one constructor call makes all three levels.
        setHIntent("Branch", HSharedPtr(new DbtBranch()));
        enableActiveRecord();
    }
};

// Every statement text a connection runs, for its lifetime.
class StatementTrace
{
public:
    explicit StatementTrace(const CDBConnectionPtr &connection) : m_connection(connection)
    {
        // SQLite keeps the address of this object as the callback's context, so the object has to
        // stay in place while the trace runs.
        sqlite3_trace_v2(m_connection->handle(), SQLITE_TRACE_STMT, &StatementTrace::record, this);
    }
    // An empty mask with no callback ends the trace. The connection lives on in the pool, and
    // without this it would call into a destroyed object.
    ~StatementTrace() { sqlite3_trace_v2(m_connection->handle(), 0, nullptr, nullptr); }
    const QStringList &statements() const { return m_statements; }

private:
    // Static because SQLite takes a plain function pointer; the object comes back through context.
    // For this event the third argument is the statement, and sqlite3_sql gives its text with
    // placeholders, not with the bound values.
    static int record(unsigned, void *context, void *statement, void *)
    {
        static_cast<StatementTrace *>(context)->m_statements.append(
            QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
        return 0;
    }
    // Its own copy of the pointer, so the destructor still has a connection to take the trace
    // from.
    CDBConnectionPtr m_connection;
    QStringList m_statements;
};

// Two classes with the same members: a statement kept for one must never
// serve the other.
class DbtKept : public CHIntentClass<DbtKept>
{
public:
    DbtKept()
    {
        setClassName("DbtKept");
        setString("Label", "");
        setLongLong("Rank", 0);
        enableActiveRecord();
    }
};

class DbtKeptTwin : public CHIntentClass<DbtKeptTwin>
{
public:
    // Differs from DbtKept in the class name alone, so a mix-up of kept statements would put its
    // values into the other table without any SQL error.
    DbtKeptTwin()
    {
        setClassName("DbtKeptTwin");
        setString("Label", "");
        setLongLong("Rank", 0);
        enableActiveRecord();
    }
};

class DbStoreTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // These classes have to be registered before createTables, which makes tables for
        // registered classes.
        CHIntent::registerClass("DbtBranch", HSharedPtr(new DbtBranch()));
        CHIntent::registerClass("DbtTrunk", HSharedPtr(new DbtTrunk()));
        CHIntent::registerClass("DbtKept", HSharedPtr(new DbtKept()));
        CHIntent::registerClass("DbtKeptTwin", HSharedPtr(new DbtKeptTwin()));
        createTables();
    }
    // Gives a new, unstored record at each call, so no two places in a tree share one.
    static HSharedPtr item(const QString &label)
    {
        HSharedPtr r(new DbtItem());
        r->setString("Label", label);
        return r;
    }
    static int rows(const QString &table) { return column("SELECT count(*) FROM " + table).value(0).toInt(); }
    // Link rows of the holder table as "parent child type name", by child id.
    static QStringList links()
    {
        return column("SELECT parent_id || ' ' || child_id || ' ' || child_type || ' ' || child_name FROM "
                      "DbtHolder_polymorphic ORDER BY child_id");
    }
    static QStringList itemLabels()
    {
        return column("SELECT Label_h_STRING FROM DbtItem ORDER BY h_id_h_LONGLONG");
    }
    // Rows, links and labels: what must not change when a store fails.
    static QStringList snapshot()
    {
        // Link rows and records are read in a fixed order, so equal contents give equal lists.
        // Other columns, such as timestamps, are not covered.
        QStringList all = links() + itemLabels();
        all += column("SELECT Name_h_STRING FROM DbtHolder ORDER BY h_id_h_LONGLONG");
        return all;
    }
    static void failOn(const char *event, const char *label)
    {
        // The trigger is named after the event, so one test can call this once for INSERT and once
        // for UPDATE, not twice for the same. RAISE(ABORT) undoes the statement but leaves the
        // transaction open, so it is up to the store to roll back the rest.
        ASSERT_TRUE(exec(QString("CREATE TRIGGER fail_%1 BEFORE %1 ON DbtItem WHEN NEW.Label_h_STRING = '%2' "
                                 "BEGIN SELECT RAISE(ABORT, 'injected'); END")
                             .arg(event, label)));
    }
    // An unstored holder with three items, "sub", "one" and "two": storing it gives one holder
    // row, three item rows and three link rows.
    static DbtHolder tree()
    {
        DbtHolder holder;
        holder.setString("Name", "top");
        holder.setBool("Flag", true);
        holder.setDoubleList("Doubles", DoubleList({0.1, 12345678.0}));
        holder.setHIntent("Sub", item("sub"));
        holder.setHIntentList("Items", HIntentList({item("one"), item("two")}));
        return holder;
    }
};

TEST_F(DbStoreTest, TreeStoredUpdatedReadAndRemoved)
{
    DbtHolder holder = tree();
    int id = 0;
    std::string out = printed([&] { id = holder.save(true); });
    ASSERT_GT(id, 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(rows("DbtHolder"), 1);
    EXPECT_EQ(itemLabels().size(), 3);
    const HSharedPtr sub = holder.getHIntent("Sub");
    const HIntentList items = holder.getHIntentList("Items");
    EXPECT_EQ(sub->getInt("attachable_id"), id);
    EXPECT_EQ(sub->getString("attachable_type"), "DbtHolder");
    EXPECT_FALSE(sub->getString("created_at").isEmpty());
    EXPECT_EQ(sub->getString("update_at"), sub->getString("created_at")) << "a new row: one instant";
    QStringList expectedLinks;
    // Each child needs one link row that names the member holding it. Comparing the pointer with
    // sub tells the nested record from the list elements.
    for (const HSharedPtr &child : HIntentList({sub}) + items) {
        ASSERT_GT(child->getInt("h_id"), 0);
        EXPECT_EQ(child->getInt("attachable_id"), id);
        expectedLinks.append(QString("%1 %2 DbtItem %3").arg(id).arg(child->getInt("h_id")).arg(child == sub ? "Sub" : "Items"));
    }
    // Both lists are sorted as text, so the order in which the children were inserted does not
    // matter.
    expectedLinks.sort();
    QStringList stored = links();
    stored.sort();
    EXPECT_EQ(stored, expectedLinks);
    // A bool is stored as TRUE, doubles are joined with |$| at six significant digits, so 12345678
    // becomes 1.23457e+07, and a record list leaves the class name of its items in its own column.
    EXPECT_EQ(column("SELECT Flag_h_BOOL || ' ' || Doubles_h_DOUBLELIST || ' ' || Items_h_HINTENTLIST FROM DbtHolder"),
              QStringList({"TRUE 0.1|$|1.23457e+07 DbtItem"}));

    // Replace the nested record, drop one list element, change the other.
    const int oldSubId = sub->getInt("h_id");
    const int keptId = items[1]->getInt("h_id");
    holder.setHIntent("Sub", item("new sub"));
    ASSERT_TRUE(holder.removeListItem("Items", 0));
    // With "one" removed, index 0 is the former "two". The list holds shared pointers, so the new
    // label reaches the record inside the holder.
    holder.getHIntentList("Items")[0]->setString("Label", "two, changed");
    // The same id as before shows that the holder's row was updated and not inserted again.
    out = printed([&] { EXPECT_EQ(holder.save(true), id); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(column("SELECT count(*) FROM DbtItem WHERE h_id_h_LONGLONG = " + QString::number(oldSubId)),
              QStringList({"0"}));
    QStringList labels = itemLabels();
    labels.sort();
    EXPECT_EQ(labels, QStringList({"new sub", "two, changed"}));
    // One link for the new nested record and one for the kept element; those of the replaced and
    // the dropped record are gone.
    EXPECT_EQ(links().size(), 2);
    EXPECT_EQ(holder.getHIntentList("Items")[0]->getInt("h_id"), keptId);

    // Read back into a fresh record.
    DbtHolder again;
    // For loading, h_id is the one member that has to be set.
    again.setInt("h_id", id);
    printed([&] { EXPECT_EQ(again.save(false), id); });
    EXPECT_EQ(again.getString("Name"), "top");
    EXPECT_EQ(again.getHIntent("Sub")->getString("Label"), "new sub");
    ASSERT_EQ(again.getHIntentList("Items").size(), 1);
    EXPECT_EQ(again.getHIntentList("Items")[0]->getString("Label"), "two, changed");

    // Remove: every row and link goes, the records are new again.
    out = printed([&] { EXPECT_TRUE(again.remove()); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(rows("DbtHolder") + rows("DbtItem") + rows("DbtHolder_polymorphic"), 0);
    // remove also resets the ids in memory through the whole tree, so a later save would insert
    // new rows.
    EXPECT_EQ(again.getInt("h_id"), -1);
    EXPECT_EQ(again.getHIntent("Sub")->getInt("h_id"), -1);
    EXPECT_EQ(again.getHIntentList("Items")[0]->getInt("attachable_id"), -1);
}

// The store keeps each class's statements once it has made them: each
// record must still be stored with its own values in its own table, and an
// update must change its own row only, whichever rows ran before it.
TEST_F(DbStoreTest, KeptStatementsStoreEachRecordAsItIs)
{
    DbtKept first, second;
    DbtKeptTwin third;
    first.setString("Label", "first");
    first.setLongLong("Rank", 1);
    second.setString("Label", "second");
    second.setLongLong("Rank", 2);
    third.setString("Label", "third");
    third.setLongLong("Rank", 3);
    // The twin is stored between the two DbtKept records, so the second one meets its class's
    // statement after another class has used its own.
    printed([&] {
        EXPECT_GT(first.save(true), 0);
        EXPECT_GT(third.save(true), 0);
        EXPECT_GT(second.save(true), 0);
    });
    first.setString("Label", "first, changed");
    second.setLongLong("Rank", 20);
    third.setString("Label", "third, changed");
    // Updated in another order than inserted. A value left over from an earlier run would show:
    // first has to keep Rank 1 while second gets 20.
    printed([&] {
        EXPECT_EQ(second.save(true), second.getInt("h_id"));
        EXPECT_EQ(third.save(true), third.getInt("h_id"));
        EXPECT_EQ(first.save(true), first.getInt("h_id"));
    });
    EXPECT_EQ(column("SELECT h_id_h_LONGLONG || ' ' || Label_h_STRING || ' ' || Rank_h_LONGLONG FROM DbtKept "
                     "ORDER BY h_id_h_LONGLONG"),
              QStringList({QString("%1 first, changed 1").arg(first.getInt("h_id")),
                           QString("%1 second 20").arg(second.getInt("h_id"))}));
    EXPECT_EQ(column("SELECT h_id_h_LONGLONG || ' ' || Label_h_STRING || ' ' || Rank_h_LONGLONG FROM DbtKeptTwin"),
              QStringList({QString("%1 third, changed 3").arg(third.getInt("h_id"))}));

    // Read back: the loaded records carry what was stored, column by column.
    DbtKept again;
    again.setInt("h_id", second.getInt("h_id"));
    printed([&] { EXPECT_EQ(again.save(false), second.getInt("h_id")); });
    EXPECT_EQ(again.getString("Label"), "second");
    EXPECT_EQ(again.getLongLong("Rank"), 20);
    // The update of second has left its creation time alone.
    EXPECT_EQ(again.getString("created_at"), second.getString("created_at"));
}

TEST_F(DbStoreTest, NestedFailureLeavesTheDatabaseAsItWas)
{
    failOn("INSERT", "boom");
    DbtHolder first = tree();
    // The refused item is the second in the list. The holder's row, whose id the children refer
    // to, must be gone as well as those of the other items.
    first.setHIntentList("Items", HIntentList({item("one"), item("boom")}));
    std::string out = printed([&] { EXPECT_EQ(first.save(true), 0); });
    EXPECT_NE(out.find("injected"), std::string::npos) << out;
    EXPECT_EQ(rows("DbtHolder") + rows("DbtItem") + rows("DbtHolder_polymorphic"), 0);

    // An update that fails deep inside a nested record is rolled back whole.
    DbtHolder stored = tree();
    printed([&] { stored.save(true); });
    ASSERT_GT(stored.getInt("h_id"), 0);
    const QStringList before = snapshot();
    failOn("UPDATE", "boom");
    // This update combines a changed holder, a changed item that is refused and a new item; none
    // of the three may leave a trace.
    stored.setString("Name", "renamed");
    stored.getHIntentList("Items")[1]->setString("Label", "boom");
    ASSERT_TRUE(stored.appendToHIntentList("Items", item("three")));
    printed([&] { EXPECT_EQ(stored.save(true), 0); });
    // The snapshot covers names, labels and link rows, so it also shows that "three" and its link
    // were not kept.
    EXPECT_EQ(snapshot(), before);
}

TEST_F(DbStoreTest, FailureTwoLevelsBelowAnUpdateRollsTheWholeTreeBack)
{
    DbtTrunk trunk;
    trunk.setString("Name", "trunk");
    // A shared pointer into the trunk: what is changed through branch is what trunk.save stores.
    const HSharedPtr branch = trunk.getHIntent("Branch");
    ASSERT_TRUE(branch);
    branch->setString("Label", "branch");
    branch->getHIntent("Leaf")->setString("Label", "leaf");
    printed([&] { ASSERT_GT(trunk.save(true), 0); });
    // snapshot reads the holder's tables, so this test collects the state of the trunk and branch
    // tables itself.
    const auto state = [] {
        return column("SELECT Name_h_STRING FROM DbtTrunk") + column("SELECT Label_h_STRING FROM DbtBranch")
            + itemLabels() + column("SELECT count(*) FROM DbtTrunk_polymorphic")
            + column("SELECT count(*) FROM DbtBranch_polymorphic");
    };
    const QStringList before = state();
    // The two counts are one link from trunk to branch and one from branch to leaf.
    ASSERT_EQ(before, QStringList({"trunk", "branch", "leaf", "1", "1"}));

    // The item two levels down refuses its update; the trunk and the
    // branch were already updated inside the same transaction.
    failOn("UPDATE", "boom");
    trunk.setString("Name", "renamed");
    branch->setString("Label", "changed");
    branch->getHIntent("Leaf")->setString("Label", "boom");
    printed([&] { EXPECT_EQ(trunk.save(true), 0); });
    EXPECT_EQ(state(), before);

    // Likewise a new item two levels down whose insert is refused.
    failOn("INSERT", "new boom");
    // The old leaf is replaced in memory alone: its row and its link have to outlast the refused
    // insert. The trunk and the branch still carry their changed names, so they are written and
    // rolled back once more.
    branch->setHIntent("Leaf", item("new boom"));
    printed([&] { EXPECT_EQ(trunk.save(true), 0); });
    EXPECT_EQ(state(), before);
}

TEST_F(DbStoreTest, LinkRowClassThatIsNoIdentifierIsRefusedBeforeAnySql)
{
    // The first item stored gets row id 1, which is the child_id of the odd link row below.
    storeItem("bystander", 1);
    DbtHolder stored = tree();
    printed([&] { ASSERT_GT(stored.save(true), 0); });
    // An old database's link row, pointing at a row no holder has, whose
    // class name would end the statement text early: "DELETE FROM DbtItem
    // -- WHERE ..." takes every item.
    ASSERT_TRUE(exec(QString("INSERT INTO DbtHolder_polymorphic (parent_id,child_id,child_type,child_name) "
                             "VALUES(%1,1,'DbtItem --','Items')")
                         .arg(stored.getInt("h_id"))));
    const QStringList before = snapshot();

    struct Case {
        const char *name;
        std::function<bool(DbtHolder &)> run;
    };
    const std::vector<Case> cases = {
        {"remove", [](DbtHolder &r) { return r.remove(); }},
        // The update reconciles the stored links: the odd one is not held.
        {"update", [](DbtHolder &r) { return r.save(true) > 0; }},
    };
    for (const Case &c : cases) {
        // With a single idle connection, the one taken out here is the one the store will get, so
        // the trace sees its statements.
        ASSERT_EQ(CDBConnectionPool::instance().idleCount(), 1) << c.name;
        CDBConnectionPtr pooled = CDBConnectionPool::instance().acquire();
        // Handed back before the run so that the store can acquire it; the trace works on the
        // connection and stays in force.
        CDBConnectionPool::instance().release(pooled);
        const StatementTrace trace(pooled);
        // Each case starts from a copy of the stored holder, with the same h_id.
        DbtHolder holder = stored;
        // Starts as the answer that must not come, so the run itself has to report the failure.
        bool done = true;
        const std::string out = printed([&] { done = c.run(holder); });
        EXPECT_FALSE(done) << c.name;
        EXPECT_NE(out.find("Error DbtItem -- is not a valid table or column name"), std::string::npos)
            << c.name << ": " << out;
        // The name may appear in the printed error but in no statement text. The trace shows text
        // without bound values, so a hit would mean that the name was pasted into SQL.
        EXPECT_TRUE(trace.statements().filter("DbtItem --").isEmpty())
            << c.name << ": " << trace.statements().join(" | ").toStdString();
        EXPECT_EQ(snapshot(), before) << c.name;
    }
}

TEST_F(DbStoreTest, SavingAgainAfterARolledBackStoreStoresEverything)
{
    // The rolled-back insert handed out row ids; they must not survive in
    // memory, or the retry updates rows that do not exist.
    failOn("INSERT", "boom");
    DbtHolder holder = tree();
    holder.setHIntentList("Items", HIntentList({item("one"), item("boom")}));
    printed([&] { EXPECT_EQ(holder.save(true), 0); });
    // The holder, its nested record and the list element before the refused one are all back at
    // -1, though some of them may have had an id for a while.
    EXPECT_EQ(holder.getInt("h_id"), -1);
    EXPECT_EQ(holder.getHIntent("Sub")->getInt("h_id"), -1);
    EXPECT_EQ(holder.getHIntentList("Items")[0]->getInt("h_id"), -1);

    // The same records are saved again with just the refused label changed, so an id left over in
    // memory would turn an insert into an update that finds no row.
    holder.getHIntentList("Items")[1]->setString("Label", "fine");
    int id = 0;
    printed([&] { id = holder.save(true); });
    ASSERT_GT(id, 0);
    EXPECT_EQ(rows("DbtHolder"), 1);
    // "sub", "one" and "fine", each with its link row.
    EXPECT_EQ(rows("DbtItem"), 3);
    EXPECT_EQ(links().size(), 3);

    // Likewise a nested record inserted by an update that is rolled back.
    failOn("UPDATE", "boom");
    holder.getHIntentList("Items")[0]->setString("Label", "boom");
    ASSERT_TRUE(holder.appendToHIntentList("Items", item("three")));
    printed([&] { EXPECT_EQ(holder.save(true), 0); });
    // "three" was new in the failed update and loses its id, while "fine", stored earlier, keeps
    // the one that still matches its row.
    EXPECT_EQ(holder.getHIntentList("Items")[2]->getInt("h_id"), -1);
    EXPECT_GT(holder.getHIntentList("Items")[1]->getInt("h_id"), 0);
    holder.getHIntentList("Items")[0]->setString("Label", "one");
    printed([&] { EXPECT_EQ(holder.save(true), id); });
    QStringList labels = itemLabels();
    labels.sort();
    EXPECT_EQ(labels, QStringList({"fine", "one", "sub", "three"}));
    // One link for the nested record and three for the list, so the retry has neither lost nor
    // doubled a link.
    EXPECT_EQ(links().size(), 4);
}

TEST_F(DbStoreTest, FailedCommitLeavesNoTransactionOnThePooledConnection)
{
    // A deferred constraint fails only at COMMIT. The pool holds one idle
    // connection, so the store below runs on the one given the pragma.
    ASSERT_TRUE(exec("CREATE TABLE Ranks (r INTEGER PRIMARY KEY)"));
    // The table is replaced by one with the same columns, whose Rank has to exist in Ranks by the
    // time of the commit.
    ASSERT_TRUE(exec("DROP TABLE DbtItem"));
    ASSERT_TRUE(exec("CREATE TABLE DbtItem (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,Label_h_STRING TEXT,"
                     "Rank_h_LONGLONG INTEGER REFERENCES Ranks(r) DEFERRABLE INITIALLY DEFERRED,"
                     "attachable_id_h_LONGLONG INTEGER,attachable_type_h_STRING TEXT,created_at_h_STRING TEXT,"
                     "update_at_h_STRING TEXT)"));
    // SQLite keeps this setting per connection, not in the database file.
    ASSERT_TRUE(exec("PRAGMA foreign_keys = ON"));
    ASSERT_EQ(CDBConnectionPool::instance().idleCount(), 1);

    DbtItem orphan;
    // Ranks is empty, so 7 has no parent row. The deferred check lets the insert pass, and COMMIT
    // is the first to fail. SQLite leaves the transaction open in that case, so it takes a
    // rollback before the connection can begin another.
    orphan.setLongLong("Rank", 7);
    std::string out = printed([&] { EXPECT_EQ(orphan.save(true), 0); });
    EXPECT_NE(out.find("FOREIGN KEY constraint failed"), std::string::npos) << out;
    EXPECT_EQ(orphan.getInt("h_id"), -1);

    // The connection went back to the pool usable: the next store begins its
    // own transaction, and the failed row was never kept.
    ASSERT_TRUE(exec("INSERT INTO Ranks VALUES (7)"));
    out = printed([&] { EXPECT_GT(orphan.save(true), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(itemLabels().size(), 1);
}

TEST_F(DbStoreTest, ValidationRefusesWhatThePrototypeDoesNotDescribe)
{
    struct Case {
        const char *name;
        // Spoils one thing in a new holder that would otherwise be valid.
        std::function<void(DbtHolder &)> change;
        std::string message; // expected start of the printed line, empty: none
    };
    // Nested records and later list elements are checked as well as the holder. The last case
    // prints two lines, the element's own fault first and then the list's complaint, which names
    // the type of the first element and the index of the odd one.
    const std::vector<Case> cases = {
        {"extra member", [](DbtHolder &r) { r.setString("Extra", "x"); },
         "Save failed : Original registered members list:\n "},
        {"member of another type", [](DbtHolder &r) { r.removeMember("Name"); r.setLongLong("Name", 1); },
         "Save failed : DbtHolder registered member Name type is different from the saving member type\n"},
        {"unregistered nested class",
         [](DbtHolder &r) {
             HSharedPtr odd(new CHIntent("NotRegistered"));
             r.setHIntent("Sub", odd);
         },
         "Save failed : class NotRegistered is not registered with CHIntent\n"},
        {"later list element invalid",
         [](DbtHolder &r) {
             HSharedPtr bad = item("bad");
             bad->setString("Extra", "x");
             r.setHIntentList("Items", HIntentList({item("good"), bad}));
         },
         "Save failed : Original registered members list:\n "},
        {"mismatched list objects",
         [](DbtHolder &r) {
             r.setHIntentList("Items", HIntentList({item("good"), HSharedPtr(new CHIntent("NotRegistered"))}));
         },
         "Save failed : class NotRegistered is not registered with CHIntent\nSave failed : HIntent array Items "
         "has mismatched objects. Array start with = dbtest::DbtItem got one CHIntent at index 1\n"},
    };
    for (const Case &c : cases) {
        DbtHolder record;
        c.change(record);
        // Starts at -1, so the 0 checked below has to come from save.
        int id = -1;
        const std::string out = printed([&] { id = record.save(true); });
        EXPECT_EQ(id, 0) << c.name;
        EXPECT_EQ(out.substr(0, c.message.size()), c.message) << c.name;
    }
    // Counted after all the cases: the valid "good" items in the refused lists have not been
    // written either.
    EXPECT_EQ(rows("DbtHolder") + rows("DbtItem"), 0);
}

TEST_F(DbStoreTest, InsertUnderAHolderAndSaveFalse)
{
    DbtItem fresh;
    // A record without a row has nothing to load: the answer is 0, and save(false) does not insert
    // it.
    printed([&] { EXPECT_EQ(fresh.save(false), 0); });
    EXPECT_EQ(rows("DbtItem"), 0);

    int id = 0;
    // The holder's id and class are written as given; no holder with row id 42 exists here.
    printed([&] { id = fresh.insert(42, "DbtHolder"); });
    ASSERT_GT(id, 0);
    EXPECT_EQ(column("SELECT attachable_id_h_LONGLONG || ' ' || attachable_type_h_STRING FROM DbtItem"),
              QStringList({"42 DbtHolder"}));
    // Inserting a stored record saves it.
    fresh.setString("Label", "later");
    // The record has an h_id by now, so insert takes the way of save(true) and answers the same
    // id.
    printed([&] { EXPECT_EQ(fresh.insert(-1, ""), id); });
    EXPECT_EQ(itemLabels(), QStringList({"later"}));
    // ... and answers 0 when that save fails, not the old row id.
    failOn("UPDATE", "refused");
    fresh.setString("Label", "refused");
    printed([&] { EXPECT_EQ(fresh.insert(-1, ""), 0); });
    EXPECT_EQ(itemLabels(), QStringList({"later"}));
    // A never-stored record removes nothing and is fine.
    DbtItem never;
    printed([&] { EXPECT_TRUE(never.remove()); });
    EXPECT_EQ(rows("DbtItem"), 1);
}

TEST_F(DbStoreTest, SelectedRowsGoWithTheirNestedRows)
{
    for (const char *name : {"a", "b", "c"}) {
        DbtHolder holder = tree();
        holder.setString("Name", name);
        printed([&] { holder.save(true); });
    }
    ASSERT_EQ(rows("DbtItem"), 9);
    // Stands for its class alone; the ids of the rows to delete come from the query.
    DbtHolder prototype;
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    printed([&] {
        // A query without rows answers false, unlike the next one, which has rows but no id to
        // delete by.
        EXPECT_FALSE(prototype.deleteSelectedRows(c, "SELECT h_id_h_LONGLONG FROM DbtHolder WHERE 0"));
        // Rows without an id column delete nothing, and that is a success.
        EXPECT_TRUE(prototype.deleteSelectedRows(c, "SELECT Name_h_STRING FROM DbtHolder"));
    });
    EXPECT_EQ(rows("DbtHolder"), 3);

    // A failure on the third row rolls back the first two.
    ASSERT_TRUE(exec("CREATE TRIGGER no_c BEFORE DELETE ON DbtHolder WHEN OLD.Name_h_STRING = 'c' "
                     "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
    const QStringList before = snapshot();
    // Ordered by id, "c" comes last, so the trees of "a" and "b" have been deleted when its
    // trigger refuses. Their nested rows and links have to come back too.
    printed([&] {
        EXPECT_FALSE(prototype.deleteSelectedRows(
            c, "SELECT h_id_h_LONGLONG,attachable_type_h_STRING,attachable_id_h_LONGLONG FROM DbtHolder "
               "ORDER BY h_id_h_LONGLONG"));
    });
    EXPECT_EQ(snapshot(), before);
    // The trigger would also refuse the next call, which has to delete "c".
    ASSERT_TRUE(exec("DROP TRIGGER no_c"));
    printed([&] {
        // Picks "a" and "c", leaving the tree of "b" with its three items and three links.
        EXPECT_TRUE(prototype.deleteSelectedRows(c, "SELECT h_id_h_LONGLONG FROM DbtHolder WHERE Name_h_STRING<>'b'"));
    });
    CDBConnectionPool::instance().release(c);
    EXPECT_EQ(column("SELECT Name_h_STRING FROM DbtHolder"), QStringList({"b"}));
    EXPECT_EQ(rows("DbtItem"), 3);
    EXPECT_EQ(rows("DbtHolder_polymorphic"), 3);
}

} // namespace
