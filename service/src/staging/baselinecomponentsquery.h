#pragma once
#include <QString>
#include <QStringList>

class CDBConnectionPool;

// The self-discovery components of a service-pack image: the packages of
// the image's component directory that the update manager's baseline
// database selects by their software keys (a self-discovery key, or a
// firmware key of one of the device families the manager discovers), and
// every package of the directory the database does not describe at all.
//
// The database is a copy the stage placed in the staging directory, which
// the manager opens itself later in the run; the query holds no connection
// to it once it has answered.
class CBaselineComponentsQuery
{
public:
    // Appends to components and then keeps only the entries that are
    // packages of componentDirectory (names compared exactly); 0, or 1 when
    // the database cannot be opened or either query fails (components then
    // hold what the first query gave, unfiltered).
    static int run(QStringList &components, const QString &databaseFile, const QString &componentDirectory);

    // The two statements, as the manager's database is asked them.
    static QString selectedComponentsSql();
    static QString knownComponentsSql();

    // The pool the query uses, apart from the record store's, made on first
    // use and kept for the process; it holds no connection between queries.
    static CDBConnectionPool &pool();
};
