// The record database of an older installation is read by its own table
// layout, whatever that layout is. Each input is a database file. Checks
// that every class table reads without a crash, that each record read can
// be shaped back to its table, and that the pool is left usable.
#include "db/dbconnection.h"
#include "db/dbconnectionpool.h"
#include "db/dbstatement.h"
#include "migration/migrationsequence.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QStringList tableNames(const CDBConnectionPtr &connection)
{
    QStringList names;
    CDBStatement *statement = connection->prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    if (statement && statement->step() && statement->columnCount() > 0) {
        do
            names << statement->getString(0, nullptr);
        while (statement->next() && names.size() < 64);
    }
    connection->finalize(statement);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir directory;
    if (!directory.isValid())
        return 0;
    // The database path is a real one inside the root prefix.
    setenv("PEVRA_ROOT", directory.path().toLocal8Bit().constData(), 1);
    const QString path = directory.path() + QStringLiteral("/old.pdb");
    CDBConnectionPool &pool = CDBConnectionPool::instance();
    pool.reset();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    pool.setDatabasePath(path);

    CMigrationSequence migration;
    CDBConnectionPtr connection = pool.acquire();
    HIntentList records;
    const QStringList tables = tableNames(connection);
    for (const QString &table : tables) {
        if (table.endsWith(QStringLiteral("_polymorphic")) || !CHIntent::isPlainIdentifier(table))
            continue;
        migration.readAllRecords(table, migration.prototypeFor(table, connection), connection, records);
    }
    for (const HSharedPtr &record : qAsConst(records)) {
        if (!record || !migration.adaptToTableSchema(record, connection))
            std::abort();
    }
    pool.release(connection);
    migration.readControllerDetailsRecords(records);
    pool.reset();
    return 0;
}
