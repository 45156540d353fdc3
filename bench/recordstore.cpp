// The record store: 10,000 nested records (100 holders of 99 items each)
// saved, one transaction per holder as the store runs them, and loaded
// back, against raw SQLite statements with the same transaction shape and
// the same rows (prepared once, bound per row) on a database set up as the
// pool sets up its own. Both sides must read back the same content. The
// agent's save is of records made beforehand (their making is shown
// beside it); its load makes the records it reads.
#include "benchsupport.h"

#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "hintent/hintent.h"
#include "hintent/hintentinheritor.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <vector>

#include <sqlite3.h>

namespace {

// The raw side spells this class's columns by hand as Label_h_STRING, Rank_h_LONGLONG and
// Weight_h_DOUBLE: member name, then the type of the setter. Renaming a member or changing its
// setter means changing the SQL in RawSave and the column lookups in RawLoad too.
class BenchItem : public CHIntentClass<BenchItem>
{
public:
    BenchItem()
    {
        setClassName("BenchItem");
        setString("Label", "");
        setLongLong("Rank", 0);
        setDouble("Weight", 0.0);
        enableActiveRecord();
    }
};

class BenchHolder : public CHIntentClass<BenchHolder>
{
public:
    BenchHolder()
    {
        setClassName("BenchHolder");
        setString("Name", "");
        setLongLong("Count", 0);
        // The empty list declares the nested member. On the raw side it appears as the column
        // Items_h_HINTENTLIST and as link rows whose child_name is "Items", so this name too has
        // to match RawSave.
        setHIntentList("Items", HIntentList());
        enableActiveRecord();
    }
};

struct Shape
{
    // A full run has 100 holders of 99 items, 100 * (99 + 1) = 10,000 records; a smoke run has 10
    // of 9, which is 100.
    int holders;
    int items; // per holder
};

// Both sides take their labels from here, so the texts can match: holder 3, item 7 gives
// "component-3-7".
QString ItemLabel(int holder, int item) { return QStringLiteral("component-%1-%2").arg(holder).arg(item); }

// The content both sides read back, as text: holders in id order, each
// with its items in id order.
struct Content
{
    std::string text;
    void Holder(const QString &name, qint64 count) { text += "H " + name.toStdString() + " " + std::to_string(count) + "\n"; }
    void Item(const QString &label, qint64 rank, double weight)
    {
        // Weights are multiples of 0.25, so three decimals lose nothing: item 3 of holder 0
        // becomes "  component-0-3 3 0.750".
        text += "  " + label.toStdString() + " " + std::to_string(rank) + " " + bench::Format("%.3f", weight) + "\n";
    }
};

// ---- the agent's side --------------------------------------------------------

// The records a program hands the store: 100 holders with their items,
// made through the record interface (which copies each item into the
// holder's list). Timed apart from the save: that is the record model's
// cost, not the store's, and the raw side has no records to make.
__attribute__((noinline)) std::vector<std::unique_ptr<BenchHolder>> AgentBuild(const Shape &shape)
{
    std::vector<std::unique_ptr<BenchHolder>> holders;
    for (int h = 0; h < shape.holders; ++h) {
        auto holder = std::make_unique<BenchHolder>();
        holder->setString("Name", QStringLiteral("holder-%1").arg(h));
        holder->setLongLong("Count", shape.items);
        HIntentList items;
        for (int i = 0; i < shape.items; ++i) {
            HSharedPtr item(new BenchItem());
            item->setString("Label", ItemLabel(h, i));
            item->setLongLong("Rank", i);
            item->setDouble("Weight", i * 0.25);
            items.append(item);
        }
        holder->setHIntentList("Items", items);
        holders.push_back(std::move(holder));
    }
    return holders;
}

// Kept out of line, so a profiler can name each side's work.
__attribute__((noinline)) void AgentSave(const std::vector<std::unique_ptr<BenchHolder>> &holders)
{
    for (const auto &holder : holders) {
        // One call per holder stores its items as well; nothing here saves an item by itself. A
        // result of zero or less counts as a failure.
        if (holder->save(true) <= 0)
            bench::Fail("the store did not save a holder");
    }
}

__attribute__((noinline)) Content AgentLoad(const Shape &shape)
{
    bool ok = false;
    // The id order matters as much as the count: main compares the two sides' texts byte for byte,
    // and RawLoad reads its holders by ascending id.
    const HIntentList holders = CHIntent::findAll("BenchHolder", ok, 0, shape.holders, "h_id", true);
    if (!ok || holders.size() != shape.holders)
        bench::Fail("the store did not load every holder");
    Content c;
    for (const HSharedPtr &holder : holders) {
        c.Holder(holder->getString("Name"), holder->getLongLong("Count"));
        // Items are taken in the order the store hands them over, without sorting. RawLoad sorts
        // its child ids, so a store that returned them in another order would fail the comparison
        // in main.
        for (const HSharedPtr &item : holder->getHIntentList("Items"))
            c.Item(item->getString("Label"), item->getLongLong("Rank"), item->getDouble("Weight"));
    }
    return c;
}

// ---- the raw side ----------------------------------------------------------------

class Raw
{
public:
    explicit Raw(const std::string &path)
    {
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            bench::Fail("raw: cannot open " + path);
        // WAL mode keeps "-wal" and "-shm" files beside the database, which is why removeDatabase
        // in main deletes three names.
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA cache_size = 10000");
    }
    ~Raw()
    {
        // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
        // still unfinalized, and the connection would stay open.
        for (sqlite3_stmt *s : m_statements)
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    void Exec(const std::string &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
            const std::string why = error ? error : "?";
            sqlite3_free(error);
            bench::Fail("raw: " + sql + ": " + why);
        }
    }
    // The returned statement stays owned by this object and is finalized in the destructor;
    // callers must not finalize it. Each call adds another one, so callers prepare once ahead of
    // their loops.
    sqlite3_stmt *Prepare(const std::string &sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            bench::Fail("raw: cannot prepare " + sql + ": " + sqlite3_errmsg(m_db));
        m_statements.push_back(s);
        return s;
    }
    void Step(sqlite3_stmt *s)
    {
        // Only for statements that return no rows: a SELECT yielding SQLITE_ROW would be taken for
        // a failure. RawLoad therefore steps its queries itself.
        if (sqlite3_step(s) != SQLITE_DONE)
            bench::Fail(std::string("raw: step: ") + sqlite3_errmsg(m_db));
        // The reset makes the statement ready to be bound and run again. It keeps the old
        // bindings, so a parameter that is not bound anew repeats its last value.
        sqlite3_reset(s);
    }
    // Holds the id of the latest insert on this connection, whatever the table, so it must be read
    // before the next insert runs.
    sqlite3_int64 LastId() const { return sqlite3_last_insert_rowid(m_db); }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

// The same rows the store writes: every column of the record, the link
// row per nested record, BEGIN and COMMIT per holder.
__attribute__((noinline)) void RawSave(Raw &db, const Shape &shape)
{
    // The time stamps are not part of Content, so a fixed text here cannot make the two sides
    // differ.
    const char stamp[] = "Jan-01-2026 12:00:00:000 pm";
    sqlite3_stmt *holder = db.Prepare(
        "INSERT INTO BenchHolder (Count_h_LONGLONG,Items_h_HINTENTLIST,Name_h_STRING,attachable_id_h_LONGLONG,"
        "attachable_type_h_STRING,created_at_h_STRING,update_at_h_STRING) VALUES(?1,?2,?3,?4,?5,?6,?7)");
    sqlite3_stmt *item = db.Prepare(
        "INSERT INTO BenchItem (Label_h_STRING,Rank_h_LONGLONG,Weight_h_DOUBLE,attachable_id_h_LONGLONG,"
        "attachable_type_h_STRING,created_at_h_STRING,update_at_h_STRING) VALUES(?1,?2,?3,?4,?5,?6,?7)");
    sqlite3_stmt *link = db.Prepare(
        "INSERT INTO BenchHolder_polymorphic (parent_id,child_id,child_type,child_name) VALUES(?1,?2,?3,?4)");
    for (int h = 0; h < shape.holders; ++h) {
        db.Exec("BEGIN");
        const std::string name = QStringLiteral("holder-%1").arg(h).toStdString();
        sqlite3_bind_int64(holder, 1, shape.items);
        // The list column holds just the class name of the nested records; the items themselves
        // are found through the link rows written below.
        sqlite3_bind_text(holder, 2, "BenchItem", -1, SQLITE_STATIC);
        // SQLITE_TRANSIENT makes SQLite copy the text, since name lives for one pass of the loop.
        // The literals and stamp outlast every step, so SQLITE_STATIC spares them the copy.
        sqlite3_bind_text(holder, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(holder, 4, -1);
        sqlite3_bind_text(holder, 5, "", -1, SQLITE_STATIC);
        sqlite3_bind_text(holder, 6, stamp, -1, SQLITE_STATIC);
        sqlite3_bind_text(holder, 7, stamp, -1, SQLITE_STATIC);
        db.Step(holder);
        // Saved now because each item and link insert below replaces the connection's last id.
        const sqlite3_int64 holderId = db.LastId();
        for (int i = 0; i < shape.items; ++i) {
            const std::string label = ItemLabel(h, i).toStdString();
            sqlite3_bind_text(item, 1, label.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(item, 2, i);
            sqlite3_bind_double(item, 3, i * 0.25);
            // An item also carries its owner's id and class in its own row, besides the link row.
            sqlite3_bind_int64(item, 4, holderId);
            sqlite3_bind_text(item, 5, "BenchHolder", -1, SQLITE_STATIC);
            sqlite3_bind_text(item, 6, stamp, -1, SQLITE_STATIC);
            sqlite3_bind_text(item, 7, stamp, -1, SQLITE_STATIC);
            db.Step(item);
            sqlite3_bind_int64(link, 1, holderId);
            // LastId is still the item's id here, as the link row is not yet inserted. In a fresh
            // database holder 1 links to items 1 to 99 and holder 2 to items 100 to 198.
            sqlite3_bind_int64(link, 2, db.LastId());
            sqlite3_bind_text(link, 3, "BenchItem", -1, SQLITE_STATIC);
            sqlite3_bind_text(link, 4, "Items", -1, SQLITE_STATIC);
            db.Step(link);
        }
        db.Exec("COMMIT");
    }
}

QString Text(sqlite3_stmt *s, int column)
{
    // The pointer from SQLite is valid only until the statement is stepped, reset or finalized;
    // the QString is a copy, so callers may reset right after. A NULL column gives a null QString.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)));
}

// The store's reads: the holders' ids, then per record its row, and the
// link rows of a record with a nested member (the holder), one query each.
__attribute__((noinline)) Content RawLoad(Raw &db, const Shape &shape)
{
    sqlite3_stmt *ids = db.Prepare("SELECT h_id_h_LONGLONG FROM BenchHolder ORDER BY h_id_h_LONGLONG ASC LIMIT ?1");
    sqlite3_stmt *holder = db.Prepare("SELECT * FROM BenchHolder WHERE h_id_h_LONGLONG = ?1");
    sqlite3_stmt *item = db.Prepare("SELECT * FROM BenchItem WHERE h_id_h_LONGLONG = ?1");
    sqlite3_stmt *holderLinks =
        db.Prepare("SELECT child_id, child_type, child_name FROM BenchHolder_polymorphic WHERE parent_id = ?1");
    // SELECT * leaves the column order to the schema the store made, so each value is found by
    // name, with a linear search on every call.
    auto column = [](sqlite3_stmt *s, const char *name) {
        for (int i = 0; i < sqlite3_column_count(s); ++i)
            if (std::strcmp(sqlite3_column_name(s, i), name) == 0)
                return i;
        bench::Fail(std::string("raw: no column ") + name);
    };
    Content c;
    std::vector<sqlite3_int64> holderIds;
    sqlite3_bind_int(ids, 1, shape.holders);
    while (sqlite3_step(ids) == SQLITE_ROW)
        holderIds.push_back(sqlite3_column_int64(ids, 0));
    sqlite3_reset(ids);
    for (sqlite3_int64 id : holderIds) {
        sqlite3_bind_int64(holder, 1, id);
        if (sqlite3_step(holder) != SQLITE_ROW)
            bench::Fail("raw: holder row missing");
        c.Holder(Text(holder, column(holder, "Name_h_STRING")),
                 sqlite3_column_int64(holder, column(holder, "Count_h_LONGLONG")));
        // The values are read before this reset, and the reset has to come before the next pass
        // binds a new id: SQLite refuses to bind to a statement that is still in the middle of a
        // run.
        sqlite3_reset(holder);
        std::vector<sqlite3_int64> children;
        sqlite3_bind_int64(holderLinks, 1, id);
        while (sqlite3_step(holderLinks) == SQLITE_ROW)
            children.push_back(sqlite3_column_int64(holderLinks, 0));
        sqlite3_reset(holderLinks);
        // The link query has no ORDER BY, so SQLite promises no order; sorting gives the id order
        // that the content needs.
        std::sort(children.begin(), children.end());
        for (sqlite3_int64 child : children) {
            sqlite3_bind_int64(item, 1, child);
            if (sqlite3_step(item) != SQLITE_ROW)
                bench::Fail("raw: item row missing");
            c.Item(Text(item, column(item, "Label_h_STRING")), sqlite3_column_int64(item, column(item, "Rank_h_LONGLONG")),
                   sqlite3_column_double(item, column(item, "Weight_h_DOUBLE")));
            sqlite3_reset(item);
        }
    }
    return c;
}

// The store's tables, made by the store itself into its database, copied
// into the raw side's.
void CopySchema(const std::string &from, Raw &to)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        bench::Fail("cannot read the store's schema");
    sqlite3_stmt *s = nullptr;
    // Entries without SQL are SQLite's automatic indexes, and names starting with sqlite_ are its
    // internal tables; neither can be created by a statement of one's own. If the prepare fails, s
    // stays null, nothing is copied, and RawSave stops at its first Prepare.
    sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'", -1, &s,
                       nullptr);
    std::vector<std::string> statements;
    while (s && sqlite3_step(s) == SQLITE_ROW)
        statements.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    for (const std::string &sql : statements)
        to.Exec(sql);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::Options options = bench::ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    const Shape shape = options.smoke ? Shape{10, 9} : Shape{100, 99};
    bench::TemporaryDirectory root;
    // Set before anything touches the store, so that its database lands in the temporary
    // directory.
    setenv("PEVRA_ROOT", root.Path().c_str(), 1);
    QDir().mkpath(QString::fromStdString(root.Path() + "/opt/pevra/vital"));
    CHIntent::registerClass("BenchItem", HSharedPtr(new BenchItem()));
    CHIntent::registerClass("BenchHolder", HSharedPtr(new BenchHolder()));

    // This is the file the pool opens under the root; the path given to setDatabasePath below is
    // the same one without the root, and the two must change together.
    const std::string agentFile = root.Path() + "/opt/pevra/vital/bench.pdb";
    const std::string rawFile = root.Path() + "/raw.db";
    // All three files go, so no round starts with an earlier one's rows or log. Missing files are
    // fine, as unlink's result is ignored.
    auto removeDatabase = [](const std::string &file) {
        for (const char *suffix : {"", "-wal", "-shm"})
            unlink((file + suffix).c_str());
    };

    std::vector<double> agentBuild, agentSave, agentLoad, rawSave, rawLoad;
    std::string agentContent, rawContent;
    for (int r = 0; r < options.rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            // The sides swap order each round: round 0 runs agent then raw, round 1 raw then
            // agent. The agent must come first in round 0, because CopySchema reads the tables
            // from its file; in round 1 it reads the file left by round 0.
            const bool agentSide = (r + side) % 2 == 0;
            if (agentSide) {
                // The pool lets go of the old database before its files are removed; a connection
                // still open on an unlinked file would go on using the old data.
                CDBConnectionPool::instance().reset();
                removeDatabase(agentFile);
                CDBConnectionPool::instance().setDatabasePath("/opt/pevra/vital/bench.pdb");
                CHIntent::createAllTables();
                std::vector<std::unique_ptr<BenchHolder>> holders;
                agentBuild.push_back(bench::Measure([&] { holders = AgentBuild(shape); }).wall);
                agentSave.push_back(bench::Measure([&] { AgentSave(holders); }).wall);
                Content c;
                agentLoad.push_back(bench::Measure([&] { c = AgentLoad(shape); }).wall);
                agentContent = c.text;
            } else {
                removeDatabase(rawFile);
                // Lives to the end of this branch, so its connection is closed before a later
                // round removes the file. Opening it and copying the schema stay outside the
                // timing, while preparing the statements falls inside.
                Raw db(rawFile);
                CopySchema(agentFile, db);
                rawSave.push_back(bench::Measure([&] { RawSave(db, shape); }).wall);
                Content c;
                rawLoad.push_back(bench::Measure([&] { c = RawLoad(db, shape); }).wall);
                rawContent = c.text;
            }
        }
    }
    CDBConnectionPool::instance().reset();
    // Each round overwrites both texts, so the last round's are compared. The check for empty text
    // catches two sides that agree because neither read anything.
    if (agentContent != rawContent || agentContent.empty())
        bench::Fail("record store: the two sides read back different content");

    const int records = shape.holders * (shape.items + 1);
    const std::string note = std::to_string(records) + " records, " + std::to_string(shape.holders) + " transactions";
    const double as = bench::Median(agentSave), rs = bench::Median(rawSave);
    const double al = bench::Median(agentLoad), rl = bench::Median(rawLoad);
    // The ratio is agent over raw, so 0.30 s against 0.20 s gives 1.5, just within the goal. The
    // building time appears only in the note and does not enter the ratio.
    bench::Row("record store save", bench::Format("%.3f s", as), bench::Format("%.3f s", rs), as / rs, "<= 1.5x",
               note + bench::Format("; making the records beforehand takes %.3f s", bench::Median(agentBuild)));
    bench::Row("record store load", bench::Format("%.3f s", al), bench::Format("%.3f s", rl), al / rl, "<= 1.5x",
               note);
    return bench::Finish();
}
