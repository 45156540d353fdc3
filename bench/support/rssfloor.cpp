// The idle service's floors: a Qt Core program that has loaded what the
// agent loads at the least (OpenSSL with a TLS client context and the
// system's trust store, an open SQLite database with a table), prints
// "ready", and then does what an idle service cannot do less of: it wakes
// every five seconds and goes back to sleep, until it is killed. Its
// resident set is the memory floor, its CPU while it waits the idle floor.
#include <QCoreApplication>

#include <openssl/ssl.h>
#include <sqlite3.h>

#include <poll.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    SSL_CTX *tls = SSL_CTX_new(TLS_client_method());
    if (!tls || SSL_CTX_set_default_verify_paths(tls) != 1)
        return 1;
    sqlite3 *db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v TEXT); SELECT count(*) FROM t",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        poll(nullptr, 0, 5000);
}
