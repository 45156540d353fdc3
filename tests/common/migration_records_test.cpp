// The old-database reader and copier: records read back from a database of
// an earlier layout by its own tables, and written into tables of another
// layout, each record tree in one transaction.
#include "db_testutil.h"
#include "platform_testsupport.h"
#include "recorddescribe.h"

#include "migration/migrationsequence.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using dbtest::printed;
using namespace testsupport;

namespace {

const char kStandardColumns[] =
    "attachable_id_h_LONGLONG INTEGER,attachable_type_h_STRING TEXT,created_at_h_STRING TEXT,update_at_h_STRING TEXT";
const char kLinkTable[] =
    "CREATE TABLE %1_polymorphic (h_id INTEGER PRIMARY KEY AUTOINCREMENT,parent_id INTEGER,child_id INTEGER,"
    "child_type TEXT,child_name TEXT)";

// The layout of an earlier version: one column of every stored type, one
// that is no member column, and an item class nested once and as a list.
QStringList oldLayout()
{
    return {
        QString("CREATE TABLE COldHolder (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,Name_h_STRING TEXT,"
                "Big_h_LONGLONG INTEGER,Flag_h_BOOL VARCHAR(6),Lower_h_BOOL VARCHAR(6),Ratio_h_DOUBLE DOUBLE,"
                "Tags_h_STRINGLIST TEXT,Ints_h_INTLIST TEXT,Doubles_h_DOUBLELIST TEXT,Bools_h_BOOLLIST TEXT,"
                "Sub_h_HINTENT TEXT,Items_h_HINTENTLIST TEXT,Legacy TEXT,Odd_h_BLOB TEXT,%1)")
            .arg(kStandardColumns),
        QString(kLinkTable).arg("COldHolder"),
        QString("CREATE TABLE COldItem (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,Label_h_STRING TEXT,%1)")
            .arg(kStandardColumns),
        QString(kLinkTable).arg("COldItem"),
    };
}

// Holder 1 holds item 1 as Sub and items 2 and 3 as Items; holder 2 has a
// link whose class name would end a statement early and one to a class
// without a table.
QStringList oldRows()
{
    return {
        "INSERT INTO COldHolder VALUES(1,'first',5000000000,'TRUE','true',2.5,'a|$|b','1|$|-2|$|6000000000',"
        "'0.5|$|1e+10','1|$|0|$|2','COldItem','COldItem','gone','x',-1,'','t','t')",
        "INSERT INTO COldHolder VALUES(2,'second',-7,'FALSE','TRUE',0,'','','','','COldItem','',NULL,NULL,-1,'','t','t')",
        "INSERT INTO COldItem VALUES(1,'sub',1,'COldHolder','t','t')",
        "INSERT INTO COldItem VALUES(2,'one',1,'COldHolder','t','t')",
        "INSERT INTO COldItem VALUES(3,'two',1,'COldHolder','t','t')",
        "INSERT INTO COldHolder_polymorphic (parent_id,child_id,child_type,child_name) VALUES"
        "(1,1,'COldItem','Sub'),(1,2,'COldItem','Items'),(1,3,'COldItem','Items'),"
        "(2,1,'COldItem --','Sub'),(2,2,'CMissing','Items')",
    };
}

const QStringList kStandard = {"h_id", "attachable_id", "attachable_type", "created_at", "update_at"};

// How the first holder reads back, standard members left out.
const char kFirstHolder[] =
    "COldHolder{Big:LongLong=5000000000,Bools:BoolList[true,false,true],Doubles:DoubleList[0.5,10000000000],"
    "Flag:Bool=true,Ints:IntList[1,-2,6000000000],"
    "Items:HIntentList[COldItem{Label:String=\"one\"},COldItem{Label:String=\"two\"}],Lower:Bool=false,"
    "Name:String=\"first\",Ratio:Double=2.5,Sub:HSharedPtr=COldItem{Label:String=\"sub\"},"
    "Tags:StringList[\"a\",\"b\"]}";
// The second holder: its nested record has no link row to come from.
const char kSecondHolder[] =
    "COldHolder{Big:LongLong=-7,Bools:BoolList[],Doubles:DoubleList[],Flag:Bool=false,Ints:IntList[],"
    "Items:HIntentList[],Lower:Bool=true,Name:String=\"second\",Ratio:Double=0,Sub:HSharedPtr=CHIntent{},"
    "Tags:StringList[]}";

// A holder as the target layout reads it: without Ratio, with Extra.
std::string inNewLayout(const char *holder)
{
    QString text = QString::fromUtf8(holder);
    text.remove(QRegularExpression(",Ratio:Double=[^,]*"));
    return text.replace("Flag:", "Extra:String=\"\",Flag:").toStdString();
}

class MigrationRecords : public PlatformRoot
{
protected:
    void SetUp() override
    {
        PlatformRoot::SetUp();
        CDBConnectionPool::instance().reset();
    }
    void TearDown() override { CDBConnectionPool::instance().reset(); }

    // Points the pool at a database of the vital directory and runs the
    // statements there.
    static void useDatabase(const QString &name, const QStringList &statements = QStringList())
    {
        printed([&] { CDBConnectionPool::instance().setDatabasePath("/opt/pevra/vital/" + name); });
        for (const QString &sql : statements)
            ASSERT_TRUE(run(sql)) << sql.toStdString();
    }
    static bool run(const QString &sql) { return dbtest::runSql(sql); }
    static QStringList column(const QString &sql) { return dbtest::columnOf(sql); }
    // Every record of a class table, with the nested records it links.
    HIntentList readAll(const QString &className, std::string *out = nullptr)
    {
        HIntentList records;
        const std::string text = printed([&] {
            CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
            migration.readAllRecords(className, migration.prototypeFor(className, c), c, records);
            CDBConnectionPool::instance().release(c);
        });
        if (out)
            *out = text;
        return records;
    }

    CMigrationSequence migration;
};

TEST_F(MigrationRecords, PrototypeMirrorsTheColumnsOfItsTable)
{
    useDatabase("old.pdb", oldLayout());
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    HSharedPtr prototype;
    printed([&] { prototype = migration.prototypeFromTableSchema("COldHolder", c); });
    ASSERT_TRUE(prototype);
    // Columns without a member type tag, or with a tag outside the table of
    // types, give no member.
    EXPECT_EQ(describeRecord(*prototype).toStdString(),
              "COldHolder{Big:LongLong=0,Bools:BoolList[],Doubles:DoubleList[],Flag:Bool=false,Ints:IntList[],"
              "Items:HIntentList[],Lower:Bool=false,Name:String=\"\",Ratio:Double=0,Sub:HSharedPtr=CHIntent{},"
              "Tags:StringList[],attachable_id:LongLong=0,attachable_type:String=\"\",created_at:String=\"\","
              "h_id:LongLong=0,update_at:String=\"\"}");
    EXPECT_FALSE(migration.cachedPrototype("COldHolder")) << "building is not caching";
    EXPECT_EQ(migration.columnNameForMember(*prototype, "Items"), "Items_h_HINTENTLIST");
    EXPECT_EQ(migration.columnNameForMember(*prototype, "Legacy"), "");

    printed([&] { EXPECT_FALSE(migration.prototypeFromTableSchema("CNothing", c)); });
    EXPECT_EQ(logCount("ERROR :: Table CNothing does not exist."), 1);
    // A class name is a table name only when it is a plain identifier.
    std::string out;
    out = printed([&] { EXPECT_FALSE(migration.prototypeFromTableSchema("COldHolder; DROP TABLE COldItem", c)); });
    EXPECT_EQ(out, "Error COldHolder; DROP TABLE COldItem is not a valid table or column name\n");
    CDBConnectionPool::instance().release(c);
    EXPECT_EQ(column("SELECT count(*) FROM COldItem"), QStringList({"0"}));
}

TEST_F(MigrationRecords, RowsOfAnOldLayoutReadBackWithTheirNestedRecords)
{
    useDatabase("old.pdb", oldLayout() + oldRows());
    std::string out;
    const HIntentList records = readAll("COldHolder", &out);
    ASSERT_EQ(records.size(), 2);
    // 64-bit numbers stay whole; a BOOL is true only as "TRUE".
    EXPECT_EQ(describeRecord(*records[0], kStandard).toStdString(), kFirstHolder);
    EXPECT_EQ(records[0]->getLongLong("h_id"), 1);
    // Link rows naming no plain identifier, or a class without a table,
    // add nothing; the nested record keeps its empty default.
    EXPECT_EQ(describeRecord(*records[1], kStandard).toStdString(), kSecondHolder);
    EXPECT_NE(out.find("Error COldItem -- is not a valid table or column name"), std::string::npos) << out;
    EXPECT_EQ(logCount("ERROR :: Table CMissing does not exist."), 1);
    // The item class met in the link rows is cached from its own table.
    ASSERT_TRUE(migration.cachedPrototype("COldItem"));
    EXPECT_EQ(describeRecord(*migration.cachedPrototype("COldItem"), kStandard).toStdString(), "COldItem{Label:String=\"\"}");
}

TEST_F(MigrationRecords, RowIdsAndSingleRows)
{
    useDatabase("old.pdb", oldLayout() + oldRows());
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    const HSharedPtr item = migration.prototypeFor("COldItem", c);
    ASSERT_TRUE(item);
    EXPECT_EQ(migration.readRowIds("COldItem", c), IntList({1, 2, 3}));
    ASSERT_TRUE(run("DELETE FROM COldItem"));
    EXPECT_TRUE(migration.readRowIds("COldItem", c).isEmpty()) << "an empty table";
    printed([&] { EXPECT_TRUE(migration.readRowIds("CNothing", c).isEmpty()); });
    EXPECT_EQ(logCount("ERROR :: Table CNothing does not exist."), 1);

    ASSERT_TRUE(run("INSERT INTO COldItem (h_id_h_LONGLONG,Label_h_STRING) VALUES(4,'four'),(5,'five'),(6,'six')"));
    const HSharedPtr one(item->clone());
    EXPECT_TRUE(migration.readRowIntoRecord("COldItem", one, c, 5));
    EXPECT_EQ(one->getString("Label"), "five");
    // Row id -1 runs over every row; the last one's values stay.
    const HSharedPtr last(item->clone());
    EXPECT_TRUE(migration.readRowIntoRecord("COldItem", last, c, -1));
    EXPECT_EQ(last->getString("Label"), "six");
    // A row that is not there changes nothing and is no failure.
    const HSharedPtr none(item->clone());
    EXPECT_TRUE(migration.readRowIntoRecord("COldItem", none, c, 99));
    EXPECT_EQ(none->getString("Label"), "");
    printed([&] { EXPECT_FALSE(migration.readRowIntoRecord("CNothing", none, c, 1)); });
    CDBConnectionPool::instance().release(c);
}

TEST_F(MigrationRecords, ControllerDetailsRowsOfAnOldDatabase)
{
    useDatabase("old.pdb",
                {QString("CREATE TABLE CPEVRAZolDetails (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,"
                         "zolname_h_STRING TEXT,username_h_STRING TEXT,pevraversionDB_h_STRING TEXT,%1)")
                     .arg(kStandardColumns),
                 "INSERT INTO CPEVRAZolDetails VALUES(1,'localzol','admin','2.6.0.0',-1,'','t','t')",
                 "INSERT INTO CPEVRAZolDetails VALUES(2,'other','root','2.6.0.0',-1,'','t','t')"});
    const int idle = CDBConnectionPool::instance().idleCount();
    HIntentList records;
    printed([&] { migration.readControllerDetailsRecords(records); });
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(describeRecord(*records[0], kStandard).toStdString(),
              "CPEVRAZolDetails{pevraversionDB:String=\"2.6.0.0\",username:String=\"admin\",zolname:String=\"localzol\"}");
    EXPECT_EQ(records[1]->getString("username"), "root");
    EXPECT_TRUE(migration.cachedPrototype("CPEVRAZolDetails"));
    // The reader's connection is not handed back to the pool.
    EXPECT_EQ(CDBConnectionPool::instance().idleCount(), idle - 1);

    // Without the table there is nothing to read.
    useDatabase("empty.pdb");
    CMigrationSequence fresh;
    records.clear();
    printed([&] { fresh.readControllerDetailsRecords(records); });
    EXPECT_TRUE(records.isEmpty());
    EXPECT_FALSE(fresh.cachedPrototype("CPEVRAZolDetails"));
}

// The target layout: the holder table has lost the Ratio column and gained
// one the old records lack.
QStringList newLayout()
{
    QStringList statements = oldLayout();
    statements[0].replace("Ratio_h_DOUBLE DOUBLE,", "").replace("Legacy TEXT,", "Extra_h_STRING TEXT,");
    return statements;
}

TEST_F(MigrationRecords, RecordsCopiedIntoTablesOfAnotherLayout)
{
    useDatabase("old.pdb", oldLayout() + oldRows());
    const HIntentList old = readAll("COldHolder");
    ASSERT_EQ(old.size(), 2);
    // A sequence of its own adapts against the new tables only.
    CMigrationSequence copier;
    copier.records() = old;
    useDatabase("new.pdb", newLayout());
    std::string out = printed([&] { EXPECT_EQ(copier.transferRecords(), 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(logCount("Successfully transfered and saved data for COldHolder"), 2);

    CMigrationSequence reader;
    HIntentList copied;
    printed([&] {
        CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
        reader.readAllRecords("COldHolder", reader.prototypeFor("COldHolder", c), c, copied);
        CDBConnectionPool::instance().release(c);
    });
    ASSERT_EQ(copied.size(), 2);
    // Ratio is gone with its column, Extra has its default; every value,
    // nested records in their order included, came across.
    EXPECT_EQ(describeRecord(*copied[0], kStandard).toStdString(), inNewLayout(kFirstHolder));
    // The second holder's empty placeholder is written as no nested record
    // and reads back as the placeholder again.
    EXPECT_EQ(describeRecord(*copied[1], kStandard).toStdString(), inNewLayout(kSecondHolder));
    EXPECT_EQ(column("SELECT Name_h_STRING || ':' || ifnull(Sub_h_HINTENT, 'none') FROM COldHolder"),
              QStringList({"first:COldItem", "second:none"}));
    // New rows, linked to their new holder.
    EXPECT_EQ(column("SELECT attachable_id_h_LONGLONG || ' ' || attachable_type_h_STRING FROM COldItem"),
              QStringList({"1 COldHolder", "1 COldHolder", "1 COldHolder"}));
    EXPECT_EQ(column("SELECT count(*) FROM COldHolder_polymorphic"), QStringList({"3"}));
}

// Records read back carry the row ids of the database they came from. The
// target already holds rows of those ids, which belong to other records:
// written directly, without a transfer's fresh identities, the tree still
// goes in as new rows and the resident rows keep their values.
TEST_F(MigrationRecords, RecordsReadBackAreWrittenAsNewRowsBesideResidentOnes)
{
    useDatabase("old.pdb", oldLayout() + oldRows());
    const HIntentList old = readAll("COldHolder");
    ASSERT_EQ(old.size(), 2);
    ASSERT_EQ(old[0]->getHIntent("Sub")->getLongLong("h_id"), 1);

    useDatabase("new.pdb",
                oldLayout() + QStringList{"INSERT INTO COldHolder (h_id_h_LONGLONG,Name_h_STRING) VALUES(1,'resident')",
                                          "INSERT INTO COldItem (h_id_h_LONGLONG,Label_h_STRING) VALUES(1,'resident'),"
                                          "(2,'resident'),(3,'resident')"});
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    qint64 holderId = 0;
    printed([&] { holderId = migration.insertRecord(old[0], c, -1, QString()); });
    EXPECT_EQ(holderId, 2);

    // One nested record on its own, under a holder of the target.
    const HSharedPtr single(old[0]->getHIntent("Sub")->clone());
    single->setString("Label", "single");
    printed([&] { EXPECT_TRUE(migration.insertChildRecord(c, single, "COldHolder", 1, "Sub")); });
    CDBConnectionPool::instance().release(c);

    EXPECT_EQ(column("SELECT h_id_h_LONGLONG || ' ' || Name_h_STRING FROM COldHolder"),
              QStringList({"1 resident", "2 first"}));
    EXPECT_EQ(column("SELECT Label_h_STRING FROM COldItem WHERE h_id_h_LONGLONG <= 3"),
              QStringList({"resident", "resident", "resident"}));
    // Each link row names a new row (the order of the nested inserts is the
    // member table's, so the rows are matched by their labels).
    EXPECT_EQ(column("SELECT p.parent_id || ' ' || p.child_name || ' ' || i.Label_h_STRING FROM "
                     "COldHolder_polymorphic p JOIN COldItem i ON i.h_id_h_LONGLONG = p.child_id "
                     "WHERE i.h_id_h_LONGLONG > 3 ORDER BY i.Label_h_STRING"),
              QStringList({"2 Items one", "1 Sub single", "2 Sub sub", "2 Items two"}));
    EXPECT_EQ(column("SELECT count(*) FROM COldHolder_polymorphic"), QStringList({"4"}));
}

TEST_F(MigrationRecords, MissingChildTableRollsTheRecordBackAndEndsTheCopy)
{
    useDatabase("old.pdb", oldLayout() + oldRows());
    const HIntentList old = readAll("COldHolder");
    ASSERT_EQ(old.size(), 2);
    // The holder without nested records first: it is written before the
    // holder whose items have nowhere to go, and the copy ends there.
    migration.records() = {old[1], old[0], old[1]};
    // The prototypes cached while reading describe the item table the new
    // database lacks, so the tree is written up to its first nested row.
    useDatabase("new.pdb", oldLayout().mid(0, 2));
    const std::string out = printed([&] { EXPECT_EQ(migration.transferRecords(), 0); });
    EXPECT_NE(out.find("no such table: COldItem"), std::string::npos) << out;
    EXPECT_EQ(logCount("Successfully transfered and saved data for COldHolder"), 1);
    EXPECT_EQ(logCount("ERROR :: to save data for COldHolder"), 1);
    EXPECT_EQ(column("SELECT Name_h_STRING FROM COldHolder"), QStringList({"second"}));
    EXPECT_EQ(column("SELECT count(*) FROM COldHolder_polymorphic"), QStringList({"0"}));
    // The connection went back without a transaction left open.
    EXPECT_TRUE(run("BEGIN"));
    EXPECT_TRUE(run("ROLLBACK"));
}

TEST_F(MigrationRecords, StatementHelpers)
{
    useDatabase("new.pdb", newLayout());
    CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
    EXPECT_FALSE(migration.executeSql(c, "", false));
    EXPECT_FALSE(migration.executeSql(CDBConnectionPtr(), "SELECT 1", false));
    EXPECT_TRUE(migration.beginOrCommit(c, true));
    EXPECT_TRUE(migration.executeSql(c, "INSERT INTO COldItem (Label_h_STRING) VALUES('kept')", false));
    EXPECT_TRUE(migration.beginOrCommit(c, false));
    EXPECT_TRUE(migration.beginOrCommit(c, true));
    EXPECT_TRUE(migration.executeSql(c, "INSERT INTO COldItem (Label_h_STRING) VALUES('dropped')", false));
    // A failing statement prints its error without a caller text and,
    // when asked, rolls the open transaction back.
    const std::string out = printed([&] { EXPECT_FALSE(migration.executeSql(c, "INSERT INTO CNothing VALUES(1)", true)); });
    EXPECT_NE(out.find("\n Error 1 :: no such table: CNothing\n"), std::string::npos) << out;
    EXPECT_FALSE(c->inTransaction());
    CDBConnectionPool::instance().release(c);
    EXPECT_EQ(column("SELECT Label_h_STRING FROM COldItem"), QStringList({"kept"}));

    // A nested record without an identity is not written.
    HSharedPtr child(new CHIntent("COldItem"));
    child->setString("Label", "x");
    c = CDBConnectionPool::instance().acquire();
    EXPECT_FALSE(migration.insertChildRecord(c, child, "COldHolder", 1, "Sub"));
    EXPECT_FALSE(migration.insertChildRecord(c, HSharedPtr(), "COldHolder", 1, "Sub"));
    child->enableActiveRecord();
    EXPECT_TRUE(migration.insertChildRecord(c, child, "COldHolder", 1, "Sub"));
    EXPECT_EQ(migration.insertRecord(HSharedPtr(), c, -1, ""), 0);
    CDBConnectionPool::instance().release(c);
    EXPECT_EQ(column("SELECT parent_id || ' ' || child_type || ' ' || child_name FROM COldHolder_polymorphic"),
              QStringList({"1 COldItem Sub"}));
}

} // namespace
