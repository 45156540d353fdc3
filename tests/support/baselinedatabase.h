#pragma once
// The update manager's baseline database as a service-pack image carries it
// ("db/BaselineDB.pdb"), written with SQLite in the record store's table
// layout: components (CComponent) and their software keys (CSWKey, tied to
// a component by its row id).
//
//   baselinedatabase::write(path, {{"a.rpm", {":sd:"}}, {"c.rpm", {"other"}}});
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sqlite3.h>
#include <vector>

namespace baselinedatabase {

struct Component
{
    QString fileName;
    // One software key per expected path.
    QStringList expectedPaths;
};

struct Database
{
    std::vector<Component> components;
    // Without the CSWKey table (a database the key query cannot read).
    bool withKeyTable = true;
};

inline bool run(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

inline bool insert(sqlite3 *db, const char *sql, qint64 first, qint64 second, const QString &text)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const QByteArray bytes = text.toUtf8();
    bool ok = sqlite3_bind_int64(statement, 1, first) == SQLITE_OK && sqlite3_bind_int64(statement, 2, second) == SQLITE_OK
              && sqlite3_bind_text(statement, 3, bytes.constData(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK
              && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return ok;
}

// Replaces the file at path (a real path) with the database; false when a
// step failed.
inline bool write(const QString &path, const Database &database)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = run(db, "CREATE TABLE CComponent (h_id_h_LONGLONG INTEGER, h_parent_id_h_LONGLONG INTEGER, "
                      "component_file_name_h_STRING TEXT)");
    if (database.withKeyTable) {
        ok = run(db, "CREATE TABLE CSWKey (h_id_h_LONGLONG INTEGER, attachable_id_h_LONGLONG INTEGER, "
                     "sw_key_expected_path_h_STRING TEXT)")
             && ok;
    }
    qint64 keyId = 1000;
    for (size_t i = 0; i < database.components.size(); ++i) {
        const Component &component = database.components[i];
        const qint64 id = static_cast<qint64>(i) + 1;
        ok = insert(db, "INSERT INTO CComponent VALUES (?1, ?2, ?3)", id, 0, component.fileName) && ok;
        if (!database.withKeyTable)
            continue;
        for (const QString &expectedPath : component.expectedPaths)
            ok = insert(db, "INSERT INTO CSWKey VALUES (?1, ?2, ?3)", ++keyId, id, expectedPath) && ok;
    }
    return sqlite3_close(db) == SQLITE_OK && ok;
}

inline bool write(const QString &path, const std::vector<Component> &components)
{
    Database database;
    database.components = components;
    return write(path, database);
}

} // namespace baselinedatabase
