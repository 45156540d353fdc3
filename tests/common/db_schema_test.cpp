#include "db_records.h"

#include <map>

using dbtest::printed;
using dbtest::StoreTest;

namespace {

class DbSchemaTest : public StoreTest
{
protected:
    // column name -> declared type, from the table as SQLite keeps it
    static std::map<std::string, std::string> columns(const QString &table)
    {
        std::map<std::string, std::string> out;
        CDBConnectionPtr c = CDBConnectionPool::instance().acquire();
        CDBStatement *s = c->prepare("pragma table_info( " + table + " )");
        if (s && s->step() && s->columnCount() > 0) {
            do
                out[s->getString(1, nullptr).toStdString()] = s->getString(2, nullptr).toStdString();
            while (s->next());
        }
        // The statement belongs to this connection, so it is finalized before the pool can hand
        // the connection to another caller.
        c->finalize(s);
        CDBConnectionPool::instance().release(c);
        return out;
    }
    static QString ddl(const QString &name)
    {
        // value(0) of an empty list is an empty string, so a missing table or index reads as "",
        // which is how tests assert absence. The name is pasted between quotes and must not
        // contain one.
        return column("SELECT sql FROM sqlite_master WHERE name = '" + name + "'").value(0);
    }
};

TEST_F(DbSchemaTest, TablesColumnsAndLinkTable)
{
    createTables();
    // A column is named member, "_h_", type tag: Count as a LONGLONG becomes Count_h_LONGLONG. The
    // first five columns belong to members the holder's constructor does not set. Lists and nested
    // records get a TEXT column.
    const std::map<std::string, std::string> expected = {
        {"h_id_h_LONGLONG", "INTEGER"},        {"attachable_id_h_LONGLONG", "INTEGER"},
        {"attachable_type_h_STRING", "TEXT"},  {"created_at_h_STRING", "TEXT"},
        {"update_at_h_STRING", "TEXT"},        {"Count_h_LONGLONG", "INTEGER"},
        {"Flag_h_BOOL", "VARCHAR(6)"},         {"Ratio_h_DOUBLE", "DOUBLE"},
        {"Name_h_STRING", "TEXT"},             {"Tags_h_STRINGLIST", "TEXT"},
        {"Ints_h_INTLIST", "TEXT"},            {"Doubles_h_DOUBLELIST", "TEXT"},
        {"Bools_h_BOOLLIST", "TEXT"},          {"Sub_h_HINTENT", "TEXT"},
        {"Items_h_HINTENTLIST", "TEXT"},
    };
    // Comparing whole maps makes a surplus column fail as well as a missing one.
    EXPECT_EQ(columns("DbtHolder"), expected);
    EXPECT_TRUE(ddl("DbtHolder").contains("h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT"));

    // sqlite_master keeps the text of the statement, so even the spacing counts here.
    EXPECT_EQ(ddl("DbtHolder_polymorphic").toStdString(),
              "CREATE TABLE DbtHolder_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,"
              "parent_id INTEGER NOT NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,"
              "child_name TEXT NOT NULL)");
    EXPECT_EQ(column("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                     "'DbtHolder_polymorphic' ORDER BY name"),
              QStringList({"CREATE INDEX DbtHolder_index_ONE ON DbtHolder_polymorphic ( parent_id ,child_name)",
                           "CREATE INDEX DbtHolder_index_THREE ON DbtHolder_polymorphic ( parent_id "
                           ",child_id,child_type)",
                           "CREATE INDEX DbtHolder_index_TWO ON DbtHolder_polymorphic ( parent_id )"}));
    // No key members, no unique index; a class outside the store gets nothing.
    EXPECT_EQ(ddl("DbtHolder_index"), "");
    // DbtPlain is registered like the others but does not call enableActiveRecord. The LIKE
    // pattern would also catch a link table or an index of it.
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name LIKE 'DbtPlain%'"), QStringList());

    // The key member Name yields both the unique index and the NOT NULL on its column.
    EXPECT_EQ(ddl("DbtKeyed_index").toStdString(), "CREATE UNIQUE INDEX DbtKeyed_index ON DbtKeyed (Name_h_STRING)");
    EXPECT_EQ(columns("DbtKeyed")["Name_h_STRING"], "TEXT");
    EXPECT_TRUE(ddl("DbtKeyed").contains("Name_h_STRING TEXT NOT NULL"));

    // A second run finds everything current and says nothing.
    const QStringList before = column("SELECT sql FROM sqlite_master ORDER BY name");
    EXPECT_EQ(printed([] { CHIntent::createAllTables(); }).find("DbtHolder"), std::string::npos);
    EXPECT_EQ(column("SELECT sql FROM sqlite_master ORDER BY name"), before);
}

TEST_F(DbSchemaTest, OldTableGainsMissingColumnsReadingZero)
{
    // An earlier version's table: Rank missing, Label stored as BOOL.
    ASSERT_TRUE(exec("CREATE TABLE DbtItem (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,"
                     "Label_h_BOOL VARCHAR(6),attachable_id_h_LONGLONG INTEGER,attachable_type_h_STRING TEXT,"
                     "created_at_h_STRING TEXT,update_at_h_STRING TEXT)"));
    // The row exists before Rank is added, so it shows what an added column reads for old rows.
    ASSERT_TRUE(exec("INSERT INTO DbtItem (Label_h_BOOL) VALUES ('TRUE')"));
    const std::string out = printed([] { CHIntent::createAllTables(); });
    // The mismatch on Label is reported but does not stop the work on the table: Rank is still
    // added and no creation error follows.
    EXPECT_NE(out.find("Error DbtItem data mismatch for variable Label got BOOL type from table\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Error creating table for class DbtItem"), std::string::npos) << out;
    EXPECT_EQ(columns("DbtItem")["Rank_h_LONGLONG"], "INTEGER");
    EXPECT_EQ(column("SELECT Rank_h_LONGLONG FROM DbtItem"), QStringList({"0"}));
    // The mismatched column is kept as it is, not retyped or doubled.
    EXPECT_EQ(columns("DbtItem").count("Label_h_STRING"), 0u);
}

TEST_F(DbSchemaTest, NewKeyMemberRebuildsTheUniqueIndex)
{
    ASSERT_TRUE(exec("CREATE TABLE DbtKeyed (h_id_h_LONGLONG INTEGER PRIMARY KEY AUTOINCREMENT,"
                     "Size_h_LONGLONG INTEGER,attachable_id_h_LONGLONG INTEGER,attachable_type_h_STRING TEXT,"
                     "created_at_h_STRING TEXT NOT NULL,update_at_h_STRING TEXT)"));
    // SQLite refuses to add a NOT NULL column without a non-null default, so the Name column comes
    // with DEFAULT 0 and this old row reads "0".
    ASSERT_TRUE(exec("INSERT INTO DbtKeyed (Size_h_LONGLONG, created_at_h_STRING) VALUES (3, 'x')"));
    createTables();
    EXPECT_TRUE(ddl("DbtKeyed").contains("Name_h_STRING TEXT NOT NULL DEFAULT 0"));
    // With created_at declared NOT NULL in the old table, the expected index covers it next to
    // Name; a freshly made table has Name alone.
    EXPECT_EQ(ddl("DbtKeyed_index").toStdString(),
              "CREATE UNIQUE INDEX DbtKeyed_index ON DbtKeyed (Name_h_STRING,created_at_h_STRING)");
    EXPECT_EQ(column("SELECT Name_h_STRING FROM DbtKeyed"), QStringList({"0"}));
}

TEST_F(DbSchemaTest, ClassWithoutADatabaseFailsAndSaysSo)
{
    // After the reset the classes are still registered but their tables can't be made, and the
    // error has to name the class.
    CDBConnectionPool::instance().reset();
    const std::string out = printed([] { CHIntent::createAllTables(); });
    EXPECT_NE(out.find("Error creating table for class DbtHolder\n"), std::string::npos) << out;
}

TEST(DbSchemaNames, TagsTypesAndColumns)
{
    // No fixture runs here, so the test registers the classes itself; nothing below needs a
    // database.
    dbtest::registerTestClasses();
    struct Case { QString tag; int type; QString trimmed; };
    const Case cases[] = {
        {"LONGLONG", QMetaType::LongLong, "LONGLONG"}, {"bool", QMetaType::Bool, "bool"},
        {"DOUBLE", QMetaType::Double, "DOUBLE"},       {"STRING", QMetaType::QString, "STRING"},
        {"STRINGLIST", QMetaType::QStringList, "STRINGLIST"},
        {"HINTENT", HSharedPtrTypeId, "HINTENT"},      {"INTLIST", IntListTypeId, "INTLIST"},
        {" doublelist", DoubleListTypeId, "doublelist"}, {"BOOLLIST", BoolListTypeId, "BOOLLIST"},
        {"HINTENTLIST\t", HIntentListTypeId, "HINTENTLIST"}, {"INTEGER", 0, "INTEGER"}, {"", 0, ""},
    };
    for (const Case &c : cases) {
        // typeFromTag trims its argument in place, so it gets a copy. Case is ignored for the
        // match but kept in the text: " doublelist" comes back as "doublelist".
        QString tag = c.tag;
        EXPECT_EQ(CHIntent::typeFromTag(tag), c.type) << c.tag.toStdString();
        EXPECT_EQ(tag, c.trimmed);
        // Type 0 means an unknown tag, which has no way back through typeTagOf.
        if (c.type != 0) {
            EXPECT_EQ(CHIntent::typeTagOf(c.type), c.trimmed.toUpper());
        }
    }

    // The result depends on the member: h_id gets the primary key text, the key member Name gets
    // NOT NULL, and a value type without a column type gives an empty string.
    dbtest::DbtKeyed keyed;
    EXPECT_EQ(keyed.columnName("Missing"), "");
    EXPECT_EQ(keyed.columnName("h_id"), "h_id_h_LONGLONG");
    EXPECT_EQ(keyed.sqlTypeOf("h_id", QVariant(qint64(1))), "INTEGER PRIMARY KEY AUTOINCREMENT");
    EXPECT_EQ(keyed.sqlTypeOf("Name", QVariant(QString())), "TEXT NOT NULL");
    EXPECT_EQ(keyed.sqlTypeOf("Odd", QVariant(QByteArray())), "");

    struct Ident { const char *name; bool plain; };
    // A trailing line feed once passed (an expression's "$" matches before
    // it) and would have split the column name in the SQL text.
    const Ident idents[] = {{"CPEVRAData", true}, {"_x1", true}, {"Z9_z", true}, {"1x", false}, {"a b", false},
                            {"t; DROP TABLE x", false}, {"a'b", false}, {"", false}, {"x\n", false},
                            {"caf\xc3\xa9", false}, {"a-b", false}, {"_", true}};
    // ASCII letters, digits and underscores pass, with no digit in front; the two UTF-8 bytes of
    // the accented letter do not.
    for (const Ident &i : idents)
        EXPECT_EQ(CHIntent::isPlainIdentifier(i.name), i.plain) << i.name;
}

TEST_F(DbSchemaTest, QueryHasRowTellsRowsFromErrors)
{
    createTables();
    ASSERT_TRUE(exec("INSERT INTO DbtItem (Label_h_STRING) VALUES ('a')"));
    struct Case { const char *sql; bool row; bool ok; };
    const Case cases[] = {
        {"SELECT h_id_h_LONGLONG FROM DbtItem WHERE Label_h_STRING='a'", true, true},
        {"SELECT h_id_h_LONGLONG FROM DbtItem WHERE Label_h_STRING='b'", false, true},
        {"SELECT FROM nowhere", false, false},
    };
    for (const Case &c : cases) {
        // Both start as the opposite of what is expected, so a call that leaves either unset
        // fails. No row and a broken query both answer false; ok tells them apart.
        bool ok = !c.ok;
        bool row = !c.row;
        printed([&] { row = CHIntent::queryHasRow(c.sql, ok); });
        EXPECT_EQ(row, c.row) << c.sql;
        EXPECT_EQ(ok, c.ok) << c.sql;
    }
}

} // namespace
