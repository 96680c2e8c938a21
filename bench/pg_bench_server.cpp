// A PostgreSQL server for bench/compare's database figures: starts a server of its own (as the
// store tests do), copies the tables of FOLDER into a new database, prints the database's
// connection string on one line, and keeps the server running until its standard input ends;
// then stops it and removes its cluster.
//
// The generated tables hold several open shifts under one name, which a database refuses (one
// open shift per name): all but the last open shift of a name are closed as they stand (DONE
// set), and the tables so changed are also written into COPY, so the folder's figure can be
// taken on the very records the database holds. Before its connection string is printed the
// database is vacuumed and its shift table read once, as a database in service is some time
// after a large load.
//
//   pg_bench_server FOLDER COPY

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/clock.h"
#include "dbf/engine.h"
#include "store/dbf/dbf_store.h"
#include "store/postgres/pg_store.h"
#include "store/records.h"
#include "support/pg_server.h"
#include "testing/throwing_failure_handler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pg_bench_server FOLDER COPY\n", stderr);
        return 2;
    }
    qtc::test::PgServer server;
    if (!server.running()) {
        std::fprintf(stderr, "pg_bench_server: %s\n", server.failure().c_str());
        return 1;
    }
    const std::string url = server.newDatabase();
    if (url.empty() || ::chdir(argv[1]) != 0) {
        std::fprintf(stderr, "pg_bench_server: no database, or no folder %s\n", argv[1]);
        return 1;
    }
    qtc::SystemClock clock;
    qtc::ThrowingFailureHandler failures;
    qtc::Engine engine(clock, failures);
    qtc::DbfStore tables(engine);
    const qtc::Outcome<qtc::StoreContents> read = tables.contents();
    engine.closeAll();
    if (!read) {
        std::fprintf(stderr, "pg_bench_server: %s\n", read.refusal().message.c_str());
        return 1;
    }
    qtc::StoreContents records = read.value();
    std::map<std::string, std::size_t> lastOpen;
    for (std::size_t i = 0; i < records.shifts.size(); ++i) {
        if (qtc::isOpenShift(records.shifts[i])) lastOpen[records.shifts[i].name] = i;
    }
    for (std::size_t i = 0; i < records.shifts.size(); ++i) {
        qtc::Shift& s = records.shifts[i];
        if (qtc::isOpenShift(s) && lastOpen[s.name] != i) s.done = true;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    if (::chdir(argv[2]) != 0) {
        std::fprintf(stderr, "pg_bench_server: no folder %s\n", argv[2]);
        return 1;
    }
    {
        qtc::Engine copyEngine(clock, failures);
        qtc::DbfStore copy(copyEngine);
        if (const qtc::Outcome<bool> written = copy.load(records, true); !written) {
            std::fprintf(stderr, "pg_bench_server: %s\n", written.refusal().message.c_str());
            return 1;
        }
        copyEngine.closeAll();
    }
    qtc::PgStore database(url, clock);
    if (const qtc::Outcome<bool> loaded = database.load(records, true); !loaded) {
        std::fprintf(stderr, "pg_bench_server: %s\n", loaded.refusal().message.c_str());
        return 1;
    }
    // A database in service has had its new rows vacuumed (autovacuum follows a large load)
    // and holds a table read before in its buffers, as the folder's table is in the page cache
    // when its figure is taken. Otherwise the first read after the load also marks every row
    // as seen committed and loads every page into the buffers, which no later read does, and
    // the first round's figure would time that instead of the list. The read goes by page
    // ranges as the list's does; a plain scan of a large table passes its pages through a
    // small ring of buffers only.
    {
        PGconn* c = PQconnectdb(url.c_str());
        bool ready = true;
        for (const char* sql :
             {"VACUUM (ANALYZE)",
              "SET enable_seqscan = off; SET max_parallel_workers_per_gather = 0; "
              "SELECT count(*) FROM shifts WHERE ctid >= '(0,0)'"}) {
            PGresult* r = PQexec(c, sql);
            const ExecStatusType status = PQresultStatus(r);
            ready = ready && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
            PQclear(r);
        }
        if (!ready) std::fprintf(stderr, "pg_bench_server: %s", PQerrorMessage(c));
        PQfinish(c);
        if (!ready) return 1;
    }
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    for (int c; (c = std::getchar()) != EOF;) {
    }
    return 0;
}
