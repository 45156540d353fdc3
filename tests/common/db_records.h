#pragma once
// Small record classes for the object-store tests: a holder with one member
// of every stored type, the item it nests, a class with a key member and one
// that is not an active record.
#include "db_testutil.h"
#include "hintent/hintentinheritor.h"

namespace dbtest {

class DbtItem : public CHIntentClass<DbtItem>
{
public:
    DbtItem()
    {
        setClassName("DbtItem");
        setString("Label", "");
        setLongLong("Rank", 0);
        enableActiveRecord();
    }
};

class DbtHolder : public CHIntentClass<DbtHolder>
{
public:
    DbtHolder()
    {
        setClassName("DbtHolder");
        setLongLong("Count", 0);
        setBool("Flag", false);
        setDouble("Ratio", 0.0);
        setString("Name", "");
        setStringList("Tags", QStringList());
        setIntList("Ints", IntList());
        setDoubleList("Doubles", DoubleList());
        setBoolList("Bools", BoolList());
        setHIntent("Sub", HSharedPtr(new DbtItem()));
        setHIntentList("Items", HIntentList());
        enableActiveRecord();
    }
};

class DbtKeyed : public CHIntentClass<DbtKeyed>
{
public:
    DbtKeyed()
    {
        setClassName("DbtKeyed");
        setString("Name", "");
        setLongLong("Size", 0);
        addKeyMember("Name");
        enableActiveRecord();
    }
};

class DbtPlain : public CHIntentClass<DbtPlain>
{
public:
    DbtPlain()
    {
        setClassName("DbtPlain");
        setString("Note", "");
    }
};

inline void registerTestClasses()
{
    CHIntent::registerClass("DbtItem", HSharedPtr(new DbtItem()));
    CHIntent::registerClass("DbtHolder", HSharedPtr(new DbtHolder()));
    CHIntent::registerClass("DbtKeyed", HSharedPtr(new DbtKeyed()));
    CHIntent::registerClass("DbtPlain", HSharedPtr(new DbtPlain()));
}

// A database with the tables of the test classes.
class StoreTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        registerTestClasses();
        usePool();
    }
    void createTables()
    {
        printed([] { CHIntent::createAllTables(); });
    }
    static void storeItem(const QString &label, qint64 rank)
    {
        DbtItem r;
        r.setString("Label", label);
        r.setLongLong("Rank", rank);
        printed([&] { ASSERT_GT(r.save(true), 0); });
    }
    static QStringList column(const QString &sql) { return columnOf(sql); }
};

} // namespace dbtest
