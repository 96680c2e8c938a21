/*
 * Keeps the time clock's employees, shifts, archived periods, audit trail and PINs in PostgreSQL
 * through libpq. A public operation that needs the server hands a lambda to inTransaction, which
 * connects the one Session when needed, runs the lambda between BEGIN and COMMIT, and turns a
 * refusal or a database error into a rollback and a refusal for the caller. Rows travel as text
 * and are turned into records by position, so column lists and readers must keep the same order.
 * Writers take a row or table lock before their deciding checks, and add their audit rows in the
 * same transaction.
 */
#include "store/postgres/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "base/field_text.h"
#include "store/dbf/audit_trail.h"
#include "store/dbf/standard_tables.h"
#include "store/door_rules.h"
#include "store/employee_names.h"
#include "store/employee_rules.h"
#include "store/hours_count.h"
#include "store/messages.h"
#include "store/postgres/pg_copy.h"
#include "store/postgres/pg_payroll_rows.h"
#include "store/shift_rules.h"
#include "store/work_in_parts.h"
#include "store/worked_time.h"

namespace qtc {
namespace {

// The audit trail names the shift table as the folder's tables do, so a trail reads the same
// whichever store wrote it.
constexpr const char* kShiftTableName = "shiftrecord.dbf";

// Made once per connection, in one transaction; a lock held by that transaction keeps two
// terminals that start at the same moment from making them at once.
constexpr const char* kSchema = R"sql(
SELECT pg_advisory_xact_lock(7301955521);
CREATE TABLE IF NOT EXISTS employees (
    recno bigint PRIMARY KEY,
    name text NOT NULL, address text NOT NULL, city text NOT NULL, province text NOT NULL,
    postal text NOT NULL, country text NOT NULL, phone1 text NOT NULL, phone2 text NOT NULL,
    email text NOT NULL,
    payrate numeric(7,2) NOT NULL,
    deleted boolean NOT NULL DEFAULT false);
CREATE INDEX IF NOT EXISTS employees_by_name ON employees (name);
CREATE TABLE IF NOT EXISTS shifts (
    recno bigint PRIMARY KEY,
    name text NOT NULL,
    shiftdate date,
    start text NOT NULL,
    "end" text NOT NULL,
    done boolean NOT NULL,
    hours numeric(5,2),
    deleted boolean NOT NULL DEFAULT false);
DROP INDEX IF EXISTS shifts_one_open_per_name;
CREATE UNIQUE INDEX IF NOT EXISTS shifts_open_per_name ON shifts (name)
    WHERE NOT done AND "end" = '' AND NOT deleted;
CREATE TABLE IF NOT EXISTS shift_counter (
    single boolean PRIMARY KEY DEFAULT true CHECK (single),
    last bigint NOT NULL);
INSERT INTO shift_counter VALUES (true, 0) ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS audit (
    entry bigserial PRIMARY KEY,
    logged_at text NOT NULL, command text NOT NULL, table_name text NOT NULL,
    recno bigint NOT NULL, field text NOT NULL, old_value text NOT NULL,
    new_value text NOT NULL);
CREATE TABLE IF NOT EXISTS periods (
    period text NOT NULL,
    recno bigint NOT NULL,
    name text NOT NULL,
    shiftdate date,
    start text NOT NULL,
    "end" text NOT NULL,
    done boolean NOT NULL,
    hours numeric(5,2),
    deleted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (period, recno));
CREATE TABLE IF NOT EXISTS pins (
    name text PRIMARY KEY,
    hash text NOT NULL,
    failures integer NOT NULL DEFAULT 0,
    locked_at text);
)sql";

// Whether everything kSchema makes is there.
constexpr const char* kSchemaMade =
    "SELECT to_regclass('employees') IS NOT NULL AND to_regclass('employees_by_name') IS NOT NULL"
    " AND to_regclass('shifts') IS NOT NULL AND to_regclass('shifts_open_per_name') IS NOT"
    " NULL AND to_regclass('shifts_one_open_per_name') IS NULL AND to_regclass('audit') IS NOT "
    "NULL AND to_regclass('periods') IS NOT NULL AND"
    " to_regclass('shift_counter') IS NOT NULL AND to_regclass('pins') IS NOT NULL";

// The order is a contract with shiftFrom, which reads these eight columns by position, so a column
// added here must be added there at the same place. Queries that also need to know whether hours
// were stored append one more column, which then has index 8. "end" is quoted because it is a
// reserved word in SQL.
constexpr const char* kShiftColumns =
    R"(recno, name, shiftdate::text, start, "end", done, hours::text, deleted)";

// The state rule of store/records.h in the database's words: an open shift is not done, has a
// blank end (ends are stored without trailing blanks) and is not marked deleted. The unique
// index on open shifts above says the same.
constexpr const char* kIsOpen = R"(NOT done AND "end" = '' AND NOT deleted)";

// What the server said when a statement failed. `lost`: the connection is gone (or the server
// is going), so the outcome is Unavailable and the next operation connects afresh.
struct DatabaseError : std::runtime_error {
    // Errors found on the client's side, such as a failed connection, pass an empty state. The
    // flag decides what inTransaction does next: drop the connection and report it unreachable, or
    // keep it and report a refused change.
    DatabaseError(const std::string& reason, std::string state, bool connectionLost)
        : std::runtime_error(reason), sqlState(std::move(state)), lost(connectionLost) {}
    std::string sqlState;
    bool lost;
};

// libpq's message on one line: its lines joined, trailing blanks and line breaks gone.
std::string oneLine(const char* message) {
    // A run of blanks is only remembered, and written as one space when the next visible character
    // arrives. Blanks at the front are dropped because nothing has been written yet, and those at
    // the end because no character follows: "  no  route\n" becomes "no route". A null message
    // gives an empty string.
    std::string out;
    bool blank = false;
    for (const char* p = message != nullptr ? message : ""; *p != '\0'; ++p) {
        const bool space = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

// The sentence `text` ends, with a full stop unless it ends with a mark of its own.
std::string sentence(std::string text) {
    // An empty text also gets a full stop, and the check for empty must come first because back()
    // on an empty string is undefined.
    if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!')) {
        text += '.';
    }
    return text;
}

// Used when the connection is lost or was never made. It differs from databaseRefused in asking
// the person to try again, since the next operation connects afresh.
Refusal unreachable(const std::string& reason) {
    return unavailable("The database cannot be reached: " + sentence(reason) +
                       " Nothing was changed. Try again.");
}

// Used when the server answered but would not run a statement, for example on a broken unique
// index. The connection itself is kept for the next operation.
Refusal databaseRefused(const std::string& reason) {
    return unavailable("The database refused the change: " + sentence(reason) +
                       " Nothing was changed.");
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using Param = std::optional<std::string>;  // nullopt: SQL NULL

// The length is taken from libpq instead of searching for the end of the string. SQL NULL comes
// back as an empty string here, so a caller that must tell NULL from a blank text asks isNull
// first.
std::string text(const ResultPtr& r, int row, int column) {
    return std::string(PQgetvalue(r.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
}

bool isNull(const ResultPtr& r, int row, int column) {
    return PQgetisnull(r.get(), row, column) != 0;
}

// Meant for columns that cannot be NULL: an empty text makes std::stoll throw
// std::invalid_argument. That is not a DatabaseError, so inTransaction would roll back and pass it
// on to the caller instead of making a refusal of it.
std::int64_t integer(const ResultPtr& r, int row, int column) {
    return std::stoll(text(r, row, column));
}

// The server writes booleans as "t" and "f" in text form, so NULL, which reads as an empty text,
// counts as false.
bool boolean(const ResultPtr& r, int row, int column) { return text(r, row, column) == "t"; }

// A numeric column; NULL reads as 0 with `decimals`, as a blank number field does.
Decimal number(const ResultPtr& r, int row, int column, int decimals) {
    // The sum over hours that are all NULL is NULL too, so this also covers the totals
    // hoursFigures reads. A caller that must keep "no hours" apart from zero needs a separate IS
    // NOT NULL column.
    if (isNull(r, row, column)) return Decimal(0, decimals);
    return Decimal::parseLoose(text(r, row, column));
}

Date date(const ResultPtr& r, int row, int column) {
    // Both NULL and a text that does not parse become the empty Date. Parsing relies on the ISO
    // date style that connectOnly sets on each new connection.
    if (isNull(r, row, column)) return Date{};
    return parseIsoDate(text(r, row, column)).value_or(Date{});
}

Param dateParam(const Date& d) {
    // The counterpart of date(): an empty Date is stored as NULL, so a shift without a date makes
    // the round trip unchanged.
    if (d.empty()) return std::nullopt;
    return isoDate(d);
}

std::string decimalParam(const Decimal& d, int decimals) {
    // Rounding happens here, before the value is sent, so the number stored follows Decimal's
    // rounding and not the server's own rounding to the column's scale.
    return d.rounded(decimals).trimmedText();
}

// Names are compared with plain equality in SQL, so they have to be stored and looked up in the
// same trimmed form: "Ann  " and "Ann" must both become "Ann".
std::string trimmed(const std::string& s) { return std::string(trimRight(s)); }

// A shift from the columns kShiftColumns names, starting at `first`.
Shift shiftFrom(const ResultPtr& r, int row, int first = 0) {
    // `first` is 0 for a plain shift query and 1 where the period name comes before the shift's
    // columns. NULL hours arrive as 0 with two decimals, which is why code that writes audit rows
    // carries a separate flag for whether hours were stored.
    Shift s;
    s.record = integer(r, row, first);
    s.name = text(r, row, first + 1);
    s.date = date(r, row, first + 2);
    s.start = text(r, row, first + 3);
    s.end = text(r, row, first + 4);
    s.done = boolean(r, row, first + 5);
    s.hours = number(r, row, first + 6, 2);
    s.deleted = boolean(r, row, first + 7);
    return s;
}

// The shift's fields as the folder's shift table holds them, for the audit trail's changes:
// HOURS never stored reads as no value, as a blank number field does.
RecordValues shiftValues(const Shift& s, bool hoursStored) {
    // hoursStored has to describe the row as it is in the table, not the value in `s`: shiftFrom
    // has already turned NULL into 0, and without the flag the trail would show a zero that was
    // never stored.
    return {{"NAME", Value{s.name}},   {"SHIFTDATE", Value{s.date}},
            {"START", Value{s.start}}, {"END", Value{s.end}},
            {"DONE", Value{s.done}},   {"HOURS", hoursStored ? Value{s.hours} : Value{}}};
}

// The audit texts cut to what the trail's fields hold, as the folder's trail cuts them.
class AuditWidths {
  public:
    AuditWidths() {
        // The widths come from the trail's own table structure, so a change of a field's width
        // there reaches the database's trail without an edit here.
        for (const FieldDesc& f : auditStructure()) widths_[f.name] = f.width;
    }
    std::string fit(const char* field, const std::string& value) const {
        // A field the structure does not name is passed through uncut. The cutting place comes
        // from utf8Cut, so that a limit in bytes does not end the text inside a multi-byte
        // character.
        const auto it = widths_.find(field);
        if (it == widths_.end()) return value;
        return value.substr(0, utf8Cut(value, static_cast<std::size_t>(it->second)));
    }

  private:
    std::map<std::string, int> widths_;
};

const AuditWidths& auditWidths() {
    // Built on the first call and then shared; C++ guarantees that a local static is initialised
    // once even when threads arrive together.
    static const AuditWidths widths;
    return widths;
}

// One line of COPY's text form: tab-separated, NULL as \N, the separators escaped.
class CopyLines {
  public:
    CopyLines& field(const Param& value) {
        // The separator goes before each field but the first of a line, so a line never ends in a
        // stray tab that COPY would read as one more column.
        if (!first_) data_ += '\t';
        first_ = false;
        if (!value) {
            data_ += "\\N";
            return *this;
        }
        // Escaping the backslash keeps data apart from COPY's own marks: a name typed as \N is
        // sent as \\N and stored as those two characters, while only a missing value is sent as
        // \N. A tab or line break left as it is would split the value into two fields or two rows.
        for (const char c : *value) {
            switch (c) {
                case '\\':
                    data_ += "\\\\";
                    break;
                case '\t':
                    data_ += "\\t";
                    break;
                case '\n':
                    data_ += "\\n";
                    break;
                case '\r':
                    data_ += "\\r";
                    break;
                default:
                    data_ += c;
            }
        }
        return *this;
    }
    CopyLines& field(std::int64_t n) { return field(std::to_string(n)); }
    // The explicit std::string matters. A bare character pointer converts to bool more readily
    // than to Param, so without it this overload would call itself without end.
    CopyLines& field(bool b) { return field(std::string(b ? "t" : "f")); }
    // The caller ends the line, not the helper that adds fields, so that a line can be put
    // together in parts, as load does for periods.
    void endLine() {
        data_ += '\n';
        first_ = true;
    }
    const std::string& data() const { return data_; }

  private:
    std::string data_;
    bool first_ = true;
};

// Adds the eight columns in the order the COPY statements in load name them and leaves the line
// open. For the periods table the caller has already written the period name in front. The record
// number is the caller's, so s.record is not used.
void addShiftLine(CopyLines& lines, std::int64_t recno, const Shift& s) {
    lines.field(recno)
        .field(trimmed(s.name))
        .field(dateParam(s.date))
        .field(trimmed(s.start))
        .field(trimmed(s.end))
        .field(s.done)
        .field(decimalParam(s.hours, 2))
        .field(s.deleted);
}

// A name with two open shifts, which the database's one-open-shift rule would refuse.
std::optional<std::string> nameOpenTwice(const std::vector<Shift>& shifts) {
    // Maps each trimmed name to the position of its first open shift, counted from 1. load numbers
    // shifts the same way, so the numbers in the message are positions in the list being loaded.
    // With open shifts of one name at places 3 and 8, it names records 3 and 8 and stops there.
    std::map<std::string, std::int64_t> open;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        if (!isOpenShift(shifts[i])) continue;
        const std::string name = trimmed(shifts[i].name);
        // emplace leaves an existing entry alone, so after a duplicate `it` still points at the
        // first holder of the name, which the message needs.
        const auto [it, added] = open.emplace(name, static_cast<std::int64_t>(i) + 1);
        if (!added) {
            return "The shifts hold two open shifts under the name " + inQuotes(name) +
                   " (records " + std::to_string(it->second) + " and " + std::to_string(i + 1) +
                   "); the database keeps one open shift per name. End or delete one of them, "
                   "then copy again. Nothing was written.";
        }
    }
    return std::nullopt;
}

}  // namespace

// The connection to the server, made when first needed and again after it was lost.
class PgStore::Session {
  public:
    // Only stores the connection string. Nothing is sent to the server until connect or
    // connectOnly is called.
    explicit Session(std::string connection) : connection_(std::move(connection)) {}
    ~Session() { drop(); }
    // Not copyable because the object owns a raw PGconn: two copies would both call PQfinish on
    // it.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects when there is no working connection, and makes the tables on a new one.
    void connect() {
        // PQstatus reports what libpq last knew and does not ask the server. A connection that
        // died while idle still passes here, and the loss shows when the next statement fails.
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return;
        connectOnly();
        // Making a table's index locks the table even when the index exists: on a database
        // already set up nothing is made, so a terminal connecting never waits on another's
        // command (nor deadlocks with it).
        const ResultPtr made = exec(kSchemaMade);
        // The statements go to the server as one string around a BEGIN and COMMIT, so the tables
        // appear together or not at all. The advisory lock at the start of kSchema is held until
        // that COMMIT; a second terminal then waits, and its IF NOT EXISTS statements find the
        // tables made.
        if (PQntuples(made.get()) != 1 || text(made, 0, 0) != "t") {
            run(std::string("BEGIN;") + kSchema + "COMMIT;");
        }
    }

    // Connects afresh, for a session that reads what another made.
    void connectOnly() {
        // The old connection is closed first, since conn_ is about to be overwritten and its
        // PGconn would otherwise leak.
        drop();
        // The caller's connection string comes last so what it says wins; libpq reads the
        // password from ~/.pgpass or PGPASSFILE.
        const char* keys[] = {"application_name", "connect_timeout", "dbname", nullptr};
        // Keys and values pair by position, and both lists end with a null pointer. The 1 passed
        // below lets libpq expand the dbname entry when it holds a whole connection string or URI;
        // a plain database name works as well. The timeout is in seconds.
        const char* values[] = {"timeclock", "10", connection_.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr) throw DatabaseError("out of memory", "", true);
        if (PQstatus(conn_) != CONNECTION_OK) {
            // The message must be copied before drop, because its memory belongs to the connection
            // that drop frees.
            const std::string reason = oneLine(PQerrorMessage(conn_));
            drop();
            throw DatabaseError(reason, "", true);
        }
        // The server's notices ("already exists, skipping") are not for the person at the door.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        // The rest of the code depends on both settings. Texts are exchanged as UTF-8, and date()
        // expects year-month-day whatever the server's default style is. They belong to the
        // connection, so each new one needs them again.
        run("SET client_encoding TO 'UTF8'; SET DateStyle TO ISO, YMD");
    }

    // Runs `sql` with its parameters as text; the rows, or DatabaseError.
    ResultPtr exec(const std::string& sql, const std::vector<Param>& params = {}) {
        // The pointers refer to the strings inside `params`, which outlive the call, so nothing is
        // copied. A missing value becomes a null pointer, which libpq sends as SQL NULL.
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
        // With no parameter types given, the server works them out from the statement, which is
        // why some queries cast explicitly. This call takes a single statement; several at once
        // must go through run. The final 0 asks for the rows as text.
        ResultPtr r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0),
                    &PQclear);
        check(r);
        return r;
    }

    // Runs statements without parameters (several may be given at once).
    void run(const std::string& sql) {
        // With several statements PQexec stops at the first that fails and returns that error. If
        // the string had opened a transaction, it stays open in a failed state until
        // rollbackQuietly ends it.
        ResultPtr r(PQexec(conn_, sql.c_str()), &PQclear);
        check(r);
    }

    // COPY ... FROM STDIN with `data` in COPY's text form.
    void copyIn(const std::string& sql, const std::string& data) {
        // Two failures are told apart here. If the server refused the statement, check throws its
        // error; if the statement succeeded but was no COPY FROM STDIN, check returns and the line
        // after it throws instead.
        ResultPtr start(PQexec(conn_, sql.c_str()), &PQclear);
        if (start == nullptr || PQresultStatus(start.get()) != PGRES_COPY_IN) {
            check(start);
            throw DatabaseError("the copy did not start", "", false);
        }
        // libpq takes the size as an int, so the data goes out in pieces of at most one mebibyte.
        // A piece may end in the middle of a line, as COPY reads a stream of bytes and not of
        // messages. Empty data sends no piece and loads no rows.
        constexpr std::size_t kChunk = 1 << 20;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            // A failed send only ends the loop. The reason is picked up below from the results or
            // from the connection's status.
            if (PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) != 1) break;
        }
        PQputCopyEnd(conn_, nullptr);
        // Errors in the data, such as a duplicate key, are reported here and not while sending.
        // libpq wants results read until it returns null before the connection takes its next
        // command.
        for (;;) {
            ResultPtr r(PQgetResult(conn_), &PQclear);
            if (r == nullptr) break;
            check(r);
        }
        // Catches a connection that broke without leaving an error result, so that the caller does
        // not go on as if the rows had arrived.
        if (PQstatus(conn_) != CONNECTION_OK) lost();
    }

    // COPY ... TO STDOUT (FORMAT binary), its bytes handed to `reader` as they come.
    void copyOut(const std::string& sql, pgcopy::RowReader& reader) {
        // As in copyIn, a refused statement throws its own error through check, and a statement
        // that succeeded without starting a copy out throws the second one.
        ResultPtr start(PQexec(conn_, sql.c_str()), &PQclear);
        if (start == nullptr || PQresultStatus(start.get()) != PGRES_COPY_OUT) {
            check(start);
            throw DatabaseError("the copy did not start", "", false);
        }
        // Once the reader refuses a piece it is not called again, but the remaining pieces are
        // still fetched and thrown away. The server can then finish the COPY, and the error below
        // is raised on a connection that is ready for a rollback.
        bool readable = true;
        // Between the server's sends the reader asks the socket again for a short while before
        // it sleeps: a reader woken for each send costs the server a wakeup per send and the
        // reader its wake-up time, a tenth of the read at a million rows. Only where the
        // server's processes have processors besides the two readers.
        const auto spinFor = std::thread::hardware_concurrency() >= 4
                                 ? std::chrono::microseconds(100)
                                 : std::chrono::microseconds(0);
        for (;;) {
            // The last argument asks for a call that does not block. A positive size is a piece of
            // data, 0 means nothing has arrived yet, -1 is the end of the copy and -2 an error.
            char* piece = nullptr;
            int size = PQgetCopyData(conn_, &piece, 1);
            if (size == 0 && spinFor.count() > 0) {
                // PQgetCopyData only looks at bytes libpq already holds, so each turn first takes
                // in what the socket has. The loop ends with a piece, the end of the copy, an
                // error, or after the time allowed, in which case the code below sleeps.
                const auto until = std::chrono::steady_clock::now() + spinFor;
                do {
                    if (PQconsumeInput(conn_) == 0) lost();
                    size = PQgetCopyData(conn_, &piece, 1);
                } while (size == 0 && std::chrono::steady_clock::now() < until);
            }
            if (size == 0) {
                // Waits without a time limit until the server sends something. A signal that
                // interrupts the wait is no error: the loop goes round and asks again.
                pollfd socket{PQsocket(conn_), POLLIN, 0};
                if (::poll(&socket, 1, -1) < 0 && errno != EINTR) lost();
                if (PQconsumeInput(conn_) == 0) lost();
                continue;
            }
            if (size == -1) break;  // the copy is complete
            if (size < 0) lost();
            // libpq allocates every piece and leaves it to the caller to free. Taking ownership
            // before the reader runs frees it also when the reader refuses the piece or throws.
            const std::unique_ptr<char, decltype(&PQfreemem)> owned(piece, &PQfreemem);
            readable = readable && reader.add(piece, static_cast<std::size_t>(size));
        }
        // The end of the data does not say that the COPY succeeded; its final status, with any
        // server error, comes as a result after it.
        for (;;) {
            ResultPtr r(PQgetResult(conn_), &PQclear);
            if (r == nullptr) break;
            check(r);
        }
        // A stream that broke off where each single piece still looked right is caught by
        // finished(). This is reported as a refusal and not as a lost connection, as connecting
        // again would not change the format.
        if (!readable || !reader.finished()) {
            throw DatabaseError("the shifts came in a form this program does not read", "", false);
        }
    }

    // Ends a transaction left open by a failure; a connection that cannot is dropped.
    void rollbackQuietly() {
        // Called from catch blocks, so it reports nothing itself: where it cannot restore the
        // connection it closes it, and the next connect makes a new one. Without this the next
        // operation would start inside the failed transaction.
        if (conn_ == nullptr) return;
        if (PQstatus(conn_) != CONNECTION_OK) {
            drop();
            return;
        }
        // Nothing is open, for instance because BEGIN itself never ran, and a ROLLBACK would be
        // pointless.
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        ResultPtr r(PQexec(conn_, "ROLLBACK"), &PQclear);
        if (r == nullptr || PQresultStatus(r.get()) != PGRES_COMMAND_OK) drop();
    }

    // Clearing the pointer makes a second call harmless, which the failure path needs:
    // rollbackQuietly may already have dropped the connection when inTransaction drops it again.
    void drop() {
        if (conn_ != nullptr) PQfinish(conn_);
        conn_ = nullptr;
    }

    const std::string& connection() const { return connection_; }

  private:
    // Only throws; the connection stays until inTransaction drops it, as the message is read from
    // it here. A missing connection gives an empty reason.
    [[noreturn]] void lost() {
        throw DatabaseError(oneLine(conn_ != nullptr ? PQerrorMessage(conn_) : nullptr), "", true);
    }

    // Accepts plain success with or without rows. Other statuses throw, including the start of a
    // COPY, which is why copyIn and copyOut look for that status before they call this.
    void check(const ResultPtr& r) {
        if (r == nullptr) lost();
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        // Results made by libpq itself carry no SQLSTATE, so the pointer may be null. A unique
        // violation, 23505, on a working connection gives lost = false and reaches the person as a
        // refused change, while a statement cut off by a server shutdown gives lost = true.
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const std::string sqlState = state != nullptr ? state : "";
        // Class 08 is a connection failure; 57P01-57P03 a server shutting down or starting.
        const bool gone = PQstatus(conn_) != CONNECTION_OK || sqlState.starts_with("08") ||
                          sqlState.starts_with("57P0");
        // The primary message is the bare sentence without the severity in front; the full text is
        // used only when there is none.
        const char* primary = PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        throw DatabaseError(oneLine(primary != nullptr ? primary : PQresultErrorMessage(r.get())),
                            sqlState, gone);
    }

    std::string connection_;
    PGconn* conn_ = nullptr;
};

namespace {

// Runs `work` as one transaction on `session`: committed when it gives a value, rolled back
// when it gives a refusal or fails. A lost connection or a server error becomes an Unavailable
// refusal; anything else `work` throws (a failure raised while it shows a message) is passed
// on once the transaction is rolled back.
template <typename T, typename Work>
Outcome<T> inTransaction(auto& session, const char* begin, Work&& work) {
    // Connecting is inside the try block so that a server that cannot be reached also becomes a
    // refusal. It happens only before BEGIN, so a lost connection is never replaced in the middle
    // of a transaction. Calls must not be nested, as the inner one would commit or roll back the
    // outer one's work on the same session.
    try {
        session.connect();
        session.run(begin);
        Outcome<T> out = work();
        // `work` may refuse even after it has written something, and the rollback then undoes
        // those writes. changeEmployee relies on this when it finds two open shifts after the
        // employee row has already been updated.
        if (out.ok()) {
            session.run("COMMIT");
        } else {
            session.run("ROLLBACK");
        }
        return out;
    } catch (const DatabaseError& e) {
        session.rollbackQuietly();
        if (e.lost) {
            session.drop();
            return unreachable(e.what());
        }
        return databaseRefused(e.what());
    } catch (...) {
        // Covers exceptions from callbacks and from parsing. The transaction has to end first, or
        // its locks would stay held on a connection that is kept.
        session.rollbackQuietly();
        throw;
    }
}

// Appends `changes` to the audit trail within the transaction `session` is in, each stamped
// `when`, texts cut as the folder's trail cuts them.
void appendAudit(auto& session, const std::string& when, const std::vector<AuditChange>& changes) {
    // Sends one INSERT for each change, in the order given, and nothing for an empty list. The
    // stamp is an argument so that a command changing several records can give them all the same
    // time. A failure here throws, which undoes the change being recorded as well.
    const AuditWidths& w = auditWidths();
    for (const AuditChange& c : changes) {
        session.exec(
            "INSERT INTO audit (logged_at, command, table_name, recno, field, old_value, "
            "new_value) VALUES ($1, $2, $3, $4, $5, $6, $7)",
            {w.fit("WHEN", when), w.fit("COMMAND", c.command), w.fit("TABLE", c.table),
             std::to_string(c.record), w.fit("FIELD", c.field), w.fit("OLDVALUE", c.oldValue),
             w.fit("NEWVALUE", c.newValue)});
    }
}

// Why `plan` cannot be stored, within the transaction `session` is in: a conflict with another
// shift of its name in the shifts (not deleted) or, when it can be placed, in an archived
// period.
std::optional<Refusal> conflictOf(auto& session, const ShiftChangePlan& plan,
                                  std::string_view outcome) {
    // With neither a time span nor an open shift to place, there is nothing to compare, and both
    // queries are saved.
    if (!plan.span && !plan.openCounts) return std::nullopt;
    const std::string name = trimmed(plan.after.name);
    const ResultPtr same = session.exec(std::string("SELECT ") + kShiftColumns +
                                            " FROM shifts WHERE name = $1 AND NOT deleted"
                                            " ORDER BY recno",
                                        {name});
    // The first conflict in record order is the one reported. Rows marked deleted were left out by
    // the query, so a deleted shift does not block a change.
    for (int row = 0; row < PQntuples(same.get()); ++row) {
        if (auto why = conflictInTable(plan, shiftFrom(same, row), outcome)) return why;
    }
    // Archived shifts are compared by time span alone, so a plan without a span is finished after
    // the shift table.
    if (!plan.span) return std::nullopt;
    const ResultPtr archived = session.exec(std::string("SELECT period, ") + kShiftColumns +
                                                " FROM periods WHERE name = $1 AND NOT deleted"
                                                " ORDER BY period, recno",
                                            {name});
    for (int row = 0; row < PQntuples(archived.get()); ++row) {
        if (auto why = conflictInArchive(*plan.span, shiftFrom(archived, row, 1),
                                         text(archived, row, 0), outcome))
            return why;
    }
    return std::nullopt;
}

// Record `record` of the shifts locked for this transaction, and whether its HOURS hold a
// number; nullopt when there is none.
std::optional<std::pair<Shift, bool>> lockedShift(auto& session, std::int64_t record) {
    // FOR UPDATE makes another command that wants to change this row wait until the transaction
    // ends, so what is read here still holds when the caller writes. The extra column is index 8,
    // straight after the eight of kShiftColumns. Rows marked deleted are returned too, and the
    // caller decides what that means.
    const ResultPtr r = session.exec(std::string("SELECT ") + kShiftColumns +
                                         ", hours IS NOT NULL FROM shifts WHERE recno = $1"
                                         " FOR UPDATE",
                                     {std::to_string(record)});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return std::make_pair(shiftFrom(r, 0), boolean(r, 0, 8));
}

}  // namespace

// Makes the session object but does not connect, so a store can be created while the server is
// down. The first operation reports it then.
PgStore::PgStore(std::string connection, const Clock& clock)
    : session_(std::make_unique<Session>(std::move(connection))), clock_(clock) {}

// Defined here and not in the header because Session is complete only in this source file, and
// destroying the unique_ptr needs the complete type.
PgStore::~PgStore() = default;

// The database store uses the default limits. They do not depend on the server, so no transaction
// is needed to ask for them.
StoreLimits PgStore::limits() { return StoreLimits{}; }

// Only names come back, so a failure cannot be told apart from an empty table: when the
// transaction is refused its outcome is not passed on and the list stays empty. Blank names and
// employees marked deleted are left out, and the order is that of the record numbers.
std::vector<std::string> PgStore::employeeNames() {
    std::vector<std::string> names;
    inTransaction<bool>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<bool> {
        const ResultPtr r = session_->exec(
            "SELECT name FROM employees WHERE NOT deleted AND name <> '' ORDER BY recno");
        const int rows = PQntuples(r.get());
        DistinctNames distinct(static_cast<std::size_t>(rows));
        // The views point straight into the result to avoid a string per row, so `r` has to stay
        // alive while `distinct` works with them. take() is called before the lambda returns and
        // frees it.
        for (int row = 0; row < rows; ++row)
            distinct.add(std::string_view(PQgetvalue(r.get(), row, 0),
                                          static_cast<std::size_t>(PQgetlength(r.get(), row, 0))));
        names = distinct.take();
        return true;
    });
    return names;
}

// The checks run from cheap to costly: the typed entry alone, then the employee, then the
// counter's lock, then the open shift. An unknown name is thus refused without making other doors
// wait for the counter.
Outcome<Shift> PgStore::startShift(const std::string& entry, const DateTime& now) {
    const StoreLimits limit = limits();
    if (auto refusal = startEntryRefusal(entry, limit.nameWidth, limit.nameWidth)) return *refusal;
    const std::string name = trimmed(entry);
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        // The employee's deleted mark is not looked at, as the employee table is read
        // without its deleted-records filter at START SHIFT.
        if (PQntuples(
                session_->exec("SELECT 1 FROM employees WHERE name = $1 LIMIT 1", {name}).get()) ==
            0) {
            return noEmployeeNamed(entry);
        }
        // The counter's row lock makes starts take turns from here on, so the open shift
        // looked for below is one no other door is adding at this moment.
        const ResultPtr counter =
            session_->exec("UPDATE shift_counter SET last = last + 1 RETURNING last");
        // This runs after the counter's row is locked, and that order is what makes it reliable.
        // Two doors starting the same name at once go one after the other, and the second finds
        // the first one's committed shift. The unique index on open shifts backs the same rule
        // inside the database.
        const std::string openSql = std::string("SELECT ") + kShiftColumns +
                                    " FROM shifts WHERE name = $1 AND " + kIsOpen +
                                    " ORDER BY recno LIMIT 1";
        if (const ResultPtr open = session_->exec(openSql, {name}); PQntuples(open.get()) > 0) {
            const Shift s = shiftFrom(open, 0);
            return shiftStillOpen(entry, s.date, s.start);
        }
        Shift s;
        // The counter is an ordinary row and not a sequence, so a refused or failed start rolls
        // the increase back and its number is given to the next start. After last = 41 the new
        // shift is record 42.
        s.record = integer(counter, 0, 0);
        s.name = name;
        // One reading of the clock for date and time, so a start just before midnight keeps
        // its own date.
        s.date = Date{now.year, now.month, now.day};
        s.start = timeOfDayText(now);
        s.done = false;
        // HOURS is stored as NULL, not 0, since nothing has been worked out yet. The false passed
        // to shiftValues below tells the trail the same.
        session_->exec(
            R"(INSERT INTO shifts (recno, name, shiftdate, start, "end", done, hours, deleted)
               VALUES ($1, $2, $3, $4, '', false, NULL, false))",
            {std::to_string(s.record), s.name, dateParam(s.date), s.start});
        appendAudit(
            *session_, auditTime(clock_.now()),
            changesBetween("START SHIFT", kShiftTableName, s.record, {}, shiftValues(s, false)));
        return s;
    });
}

// Ends every open shift stored under the name and returns how many there were. A name with none is
// a refusal and not a count of 0.
Outcome<int> PgStore::endShifts(const std::string& entry, const CloseShift& close) {
    const StoreLimits limit = limits();
    if (auto refusal = endEntryRefusal(entry, limit.nameWidth)) return *refusal;
    const std::string name = trimmed(entry);
    // A blank name would match rows stored with a blank name, so it is answered here without
    // asking the database.
    if (name.empty()) return noOpenShiftUnder(entry);
    return inTransaction<int>(*session_, "BEGIN", [&]() -> Outcome<int> {
        // The row locks make two doors ending the same name take turns. At the server's default
        // isolation the one that waited has its rows checked again after the first commits, finds
        // the shift done, and answers that no shift is open.
        const ResultPtr open =
            session_->exec(std::string("SELECT ") + kShiftColumns +
                               ", hours IS NOT NULL FROM shifts WHERE name = $1 AND " + kIsOpen +
                               " ORDER BY recno FOR UPDATE",
                           {name});
        const int count = PQntuples(open.get());
        if (count == 0) return noOpenShiftUnder(entry);
        // One reading of the clock, so that all shifts ended by this command carry the same stamp
        // in the trail.
        const std::string when = auditTime(clock_.now());
        for (int row = 0; row < count; ++row) {
            const Shift before = shiftFrom(open, row);
            const bool hoursStored = boolean(open, row, 8);
            // The caller works out the end text and the minutes; this code only stores them. The
            // rows stay locked while `close` runs, so it should not wait for a person.
            const ShiftClosing closing = close(before, limit);
            Shift after = before;
            // The blank end is part of what makes a shift open, so trailing blanks are removed to
            // keep the stored form the same for every writer. Below, 450 minutes become 450/60 =
            // 7.50 hours, and a closing without minutes stores 0.
            after.end = trimmed(closing.end);
            // The exact worked hours, rounded once to the decimals HOURS keeps.
            after.hours = closing.minutes
                              ? Decimal::fromFraction(*closing.minutes, 60, limit.hoursDecimals)
                              : Decimal(0, limit.hoursDecimals);
            after.done = true;
            session_->exec(R"(UPDATE shifts SET "end" = $2, hours = $3, done = true
                              WHERE recno = $1)",
                           {std::to_string(after.record), after.end,
                            decimalParam(after.hours, limit.hoursDecimals)});
            // The old values use the stored flag read with the row, so hours that were NULL show
            // as no value before the change. After it hours are stored in any case, hence the
            // true.
            appendAudit(*session_, when,
                        changesBetween("END SHIFT", kShiftTableName, after.record,
                                       shiftValues(before, hoursStored), shiftValues(after, true)));
        }
        return count;
    });
}

// Works in two transactions with the question between them. The first only reads and finds a
// conflict early, the second repeats the check under a lock and writes. The caller supplies
// `minutes`; they are not worked out again from the start and end.
Outcome<Shift> PgStore::addClosedShift(const Shift& shift, const Date& endDate,
                                       std::int64_t minutes, const ConfirmHours& confirm) {
    const StoreLimits limit = limits();
    const auto refused = [](std::string message) {
        return Refusal{RefusalKind::Refused, std::move(message)};
    };
    // The limit is compared with the string's size, which counts bytes and not characters, and
    // with the name as given, before trailing blanks are cut.
    if (shift.name.size() > static_cast<std::size_t>(limit.nameWidth))
        return refused(nameTooLongToAdd(shift.name));
    if (!hoursFit(minutes, limit.hoursWidth, limit.hoursDecimals))
        return refused(hoursTooLargeMessage(minutes));
    if (auto later = startsAfterNow(shift, clock_.now(), kNoShiftAdded)) return *later;
    ShiftChangePlan plan;
    plan.after = shift;
    plan.after.name = trimmed(shift.name);
    // The end date goes only into this span for the overlap check. The table has no column for it:
    // what is stored is the start date with the start and end texts.
    plan.span = wallSpanOf(shift.date, shift.start, endDate, shift.end);
    // The conflict with the shifts of that name stored now; a refusal naming it, else nothing.
    const auto overlapNow = [&]() -> std::optional<Refusal> {
        return conflictOf(*session_, plan, kNoShiftAdded);
    };
    // Looked at first without holding anything, so no door waits while the office answers.
    const Outcome<bool> free =
        inTransaction<bool>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<bool> {
            if (auto refusal = overlapNow()) return *refusal;
            return true;
        });
    if (!free) return free.refusal();
    // The person confirms the rounded figure that will be stored, not the raw minutes: 450 minutes
    // are shown as 7.50. A declined question returns an empty message, as there is nothing to
    // explain.
    const Decimal hours = Decimal::fromFraction(minutes, 60, limit.hoursDecimals);
    if (!confirm(hours)) return Refusal{RefusalKind::Declined, {}};
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        // The counter's row lock makes appends take turns; the overlap is looked at again under
        // it, as another terminal may have stored a shift of that name meanwhile.
        const ResultPtr counter =
            session_->exec("UPDATE shift_counter SET last = last + 1 RETURNING last");
        // A refusal at this point also rolls back the counter, so the number just taken is not
        // lost.
        if (auto refusal = overlapNow()) return *refusal;
        // done and deleted are set here whatever the caller's shift says, so that the record
        // returned and the audit rows agree with the constants in the INSERT.
        Shift s = shift;
        s.record = integer(counter, 0, 0);
        s.name = trimmed(shift.name);
        s.hours = hours;
        s.done = true;
        s.deleted = false;
        session_->exec(
            R"(INSERT INTO shifts (recno, name, shiftdate, start, "end", done, hours, deleted)
               VALUES ($1, $2, $3, $4, $5, true, $6, false))",
            {std::to_string(s.record), s.name, dateParam(s.date), s.start, s.end,
             decimalParam(s.hours, limit.hoursDecimals)});
        appendAudit(
            *session_, auditTime(clock_.now()),
            changesBetween("ADD SHIFT", kShiftTableName, s.record, {}, shiftValues(s, true)));
        return s;
    });
}

// Counts all rows, including shifts marked deleted, because these keep their record numbers and
// shiftsFrom returns them as well.
Outcome<std::int64_t> PgStore::shiftCount() {
    return inTransaction<std::int64_t>(
        *session_, "BEGIN READ ONLY", [&]() -> Outcome<std::int64_t> {
            const ResultPtr r = session_->exec("SELECT count(*) FROM shifts");
            return integer(r, 0, 0);
        });
}

// Selects by record number and not by position: first = 11 with count = 5 gives records 11 to 15.
// Fewer come back where numbers do not exist, and a negative count is treated as 0 and gives an
// empty list.
Outcome<std::vector<Shift>> PgStore::shiftsFrom(std::int64_t first, std::int64_t count) {
    return inTransaction<std::vector<Shift>>(
        *session_, "BEGIN READ ONLY", [&]() -> Outcome<std::vector<Shift>> {
            const ResultPtr r = session_->exec(
                std::string("SELECT ") + kShiftColumns +
                    " FROM shifts WHERE recno >= $1 AND recno < $1 + $2 ORDER BY recno",
                {std::to_string(first), std::to_string(std::max<std::int64_t>(count, 0))});
            std::vector<Shift> out;
            out.reserve(static_cast<std::size_t>(PQntuples(r.get())));
            for (int row = 0; row < PQntuples(r.get()); ++row) out.push_back(shiftFrom(r, row));
            return out;
        });
}

// Reads, plans, checks, asks and writes in one transaction, with the row locked from the first
// step. What is planned is therefore what is changed, without a second comparison after the
// question.
Outcome<Shift> PgStore::changeShift(std::int64_t record, const ShiftChange& change,
                                    const ConfirmChange& confirm) {
    const StoreLimits limit = limits();
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        const auto locked = lockedShift(*session_, record);
        if (!locked) return Refusal{RefusalKind::Refused, kNoSuchShift};
        const auto& [before, hoursStored] = *locked;
        const Outcome<ShiftChangePlan> plan = planShiftChange(before, change, limit, clock_.now());
        if (!plan) return plan.refusal();
        if (auto why = conflictOf(*session_, plan.value(), kKeepsOldValue)) return *why;
        // Asked only when the plan carries a question. The row's lock is held until the person
        // answers; an exception thrown by `confirm` rolls the transaction back and goes on to the
        // caller.
        if (plan.value().question && !confirm(*plan.value().question))
            return Refusal{RefusalKind::Declined, {}};
        Shift after = plan.value().after;
        after.name = trimmed(after.name);
        // Hours count as changed when the plan worked them out anew, or when their value or number
        // of decimals differs. Otherwise the UPDATE leaves the column alone, which matters for
        // NULL: it was read as 0, and writing that back would turn "no hours" into a stored zero.
        const bool hoursChanged = plan.value().workedMinutes.has_value() ||
                                  !(after.hours == before.hours) ||
                                  after.hours.decimals() != before.hours.decimals();
        if (hoursChanged) after.hours = after.hours.rounded(limit.hoursDecimals);
        session_->exec(
            R"(UPDATE shifts SET name = $2, shiftdate = $3, start = $4, "end" = $5, done = $6,
                   hours = CASE WHEN $7 THEN $8::numeric ELSE hours END
               WHERE recno = $1)",
            {std::to_string(record), after.name, dateParam(after.date), after.start, after.end,
             std::string(after.done ? "true" : "false"),
             std::string(hoursChanged ? "true" : "false"),
             decimalParam(after.hours, limit.hoursDecimals)});
        // The new hours count as stored if they were before or are written now; only a shift that
        // had none and gets none shows no value on both sides.
        appendAudit(
            *session_, auditTime(clock_.now()),
            changesBetween("EDIT SHIFT", kShiftTableName, record, shiftValues(before, hoursStored),
                           shiftValues(after, hoursStored || hoursChanged)));
        return after;
    });
}

// Only marks the row. It keeps its record number and its data, so restoreShift can bring it back,
// and clearPeriod is what later moves it to the archive.
Outcome<Shift> PgStore::deleteShift(std::int64_t record) {
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        const auto locked = lockedShift(*session_, record);
        if (!locked) return Refusal{RefusalKind::Refused, kNoSuchShift};
        Shift s = locked->first;
        // Deleting twice is not an error: the shift is returned as it is, without a second audit
        // record.
        if (s.deleted) return s;
        s.deleted = true;
        session_->exec("UPDATE shifts SET deleted = true WHERE recno = $1",
                       {std::to_string(record)});
        // The trail gets one summary of the whole shift as the old value instead of one entry per
        // field. restoreShift writes the same pair the other way round.
        appendAudit(*session_, auditTime(clock_.now()),
                    {{"DELETE SHIFT", kShiftTableName, record, "", shiftSummary(s, locked->second),
                      "deleted"}});
        return s;
    });
}

// A deleted shift is left out of the conflict checks of other commands, so a newer shift may have
// taken its time or be open under its name meanwhile. That is why restoring goes through
// planRestore and conflictOf before the mark is removed.
Outcome<Shift> PgStore::restoreShift(std::int64_t record) {
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        const auto locked = lockedShift(*session_, record);
        if (!locked) return Refusal{RefusalKind::Refused, kNoSuchShift};
        if (!locked->first.deleted) return locked->first;
        const Outcome<ShiftChangePlan> plan = planRestore(locked->first, clock_.now());
        if (!plan) return plan.refusal();
        if (auto why = conflictOf(*session_, plan.value(), kStaysDeleted)) return *why;
        session_->exec("UPDATE shifts SET deleted = false WHERE recno = $1",
                       {std::to_string(record)});
        const Shift restored = plan.value().after;
        appendAudit(*session_, auditTime(clock_.now()),
                    {{"RESTORE SHIFT", kShiftTableName, record, "", "deleted",
                      shiftSummary(restored, locked->second)}});
        return restored;
    });
}

// Reads five tables with five queries. REPEATABLE READ gives them all the same snapshot, so a
// shift that another terminal moves into a period in between is not seen twice or missed.
Outcome<StoreContents> PgStore::contents() {
    return inTransaction<StoreContents>(
        *session_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
        [&]() -> Outcome<StoreContents> {
            StoreContents c;
            const ResultPtr e = session_->exec(
                "SELECT recno, name, address, city, province, postal, country, phone1, phone2, "
                "email, payrate::text, deleted FROM employees ORDER BY recno");
            for (int row = 0; row < PQntuples(e.get()); ++row) {
                Employee m;
                m.record = integer(e, row, 0);
                m.name = text(e, row, 1);
                m.address = text(e, row, 2);
                m.city = text(e, row, 3);
                m.province = text(e, row, 4);
                m.postal = text(e, row, 5);
                m.country = text(e, row, 6);
                m.phone1 = text(e, row, 7);
                m.phone2 = text(e, row, 8);
                m.email = text(e, row, 9);
                m.payRate = number(e, row, 10, 2);
                m.deleted = boolean(e, row, 11);
                c.employees.push_back(std::move(m));
            }
            const ResultPtr s = session_->exec(std::string("SELECT ") + kShiftColumns +
                                               " FROM shifts ORDER BY recno");
            c.shifts.reserve(static_cast<std::size_t>(PQntuples(s.get())));
            for (int row = 0; row < PQntuples(s.get()); ++row)
                c.shifts.push_back(shiftFrom(s, row));
            const ResultPtr p = session_->exec(std::string("SELECT period, ") + kShiftColumns +
                                               " FROM periods ORDER BY period, recno");
            for (int row = 0; row < PQntuples(p.get()); ++row) {
                const std::string period = text(p, row, 0);
                // Relies on the rows being ordered by period first: a new group starts when the
                // name differs from the last one. In another order one period would be split into
                // several entries.
                if (c.periods.empty() || c.periods.back().first != period) {
                    c.periods.emplace_back(period, std::vector<Shift>{});
                }
                c.periods.back().second.push_back(shiftFrom(p, row, 1));
            }
            const ResultPtr a = session_->exec(
                "SELECT logged_at, command, table_name, recno, field, old_value, new_value "
                "FROM audit ORDER BY entry");
            for (int row = 0; row < PQntuples(a.get()); ++row) {
                c.audit.push_back(AuditEntry{text(a, row, 0), text(a, row, 1), text(a, row, 2),
                                             integer(a, row, 3), text(a, row, 4), text(a, row, 5),
                                             text(a, row, 6)});
            }
            // Byte order, not the server's language rules, so the PINs come out in the same
            // sequence on every server.
            const ResultPtr pins = session_->exec(
                "SELECT name, hash, failures, locked_at FROM pins ORDER BY name COLLATE \"C\"");
            for (int row = 0; row < PQntuples(pins.get()); ++row) {
                PinState state{text(pins, row, 1), static_cast<int>(integer(pins, row, 2)),
                               std::nullopt};
                if (!isNull(pins, row, 3)) state.lockedAt = pinTimeOf(text(pins, row, 3));
                c.pins.emplace_back(text(pins, row, 0), std::move(state));
            }
            return c;
        });
}

// The WHERE clause is deliberately looser than the rule. A shift that is not done but already has
// an end passes the server and is then left out by isOpenShift.
Outcome<std::vector<Shift>> PgStore::openShifts() {
    return inTransaction<std::vector<Shift>>(
        *session_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
        [&]() -> Outcome<std::vector<Shift>> {
            // The server only narrows the rows down; the one rule decides which are open.
            const ResultPtr r = session_->exec(std::string("SELECT ") + kShiftColumns +
                                               " FROM shifts WHERE NOT deleted AND done IS NOT "
                                               "TRUE ORDER BY recno");
            std::vector<Shift> open;
            for (int row = 0; row < PQntuples(r.get()); ++row) {
                Shift s = shiftFrom(r, row);
                if (isOpenShift(s)) open.push_back(std::move(s));
            }
            return open;
        });
}

// Refills the whole store in one transaction, so a failure in any table leaves the old contents in
// place. With `replace` false it goes ahead only when employees, shifts, periods and audit are all
// empty.
Outcome<bool> PgStore::load(const StoreContents& c, bool replace) {
    // Checked before connecting. The unique index would refuse such data as well, but only in the
    // middle of the copy and without naming both records.
    if (auto twice = nameOpenTwice(c.shifts)) return Refusal{RefusalKind::Refused, *twice};
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        // No door starts or ends a shift while the store is refilled.
        session_->run(
            "LOCK TABLE employees, shifts, shift_counter, audit, periods, pins IN EXCLUSIVE "
            "MODE");
        if (!replace) {
            const ResultPtr held = session_->exec(
                "SELECT EXISTS (SELECT 1 FROM employees) OR EXISTS (SELECT 1 FROM shifts) OR "
                "EXISTS (SELECT 1 FROM periods) OR EXISTS (SELECT 1 FROM audit)");
            if (boolean(held, 0, 0)) {
                return Refusal{RefusalKind::Refused,
                               "The database already holds records. Nothing was written."};
            }
        }
        // PostgreSQL undoes a TRUNCATE on rollback like any other change. RESTART IDENTITY sets
        // the audit entry numbers back to 1, so the trail is numbered in the order it is copied.
        // shift_counter is not in the list: its single row must survive for the UPDATE below to
        // find it.
        session_->run("TRUNCATE employees, shifts, audit, periods, pins RESTART IDENTITY");
        CopyLines employees;
        // Records are numbered by their place in the list and not by e.record, which gives the
        // unbroken 1..N that the employee operations build on.
        std::int64_t recno = 0;
        for (const Employee& e : c.employees) {
            employees.field(++recno)
                .field(trimmed(e.name))
                .field(trimmed(e.address))
                .field(trimmed(e.city))
                .field(trimmed(e.province))
                .field(trimmed(e.postal))
                .field(trimmed(e.country))
                .field(trimmed(e.phone1))
                .field(trimmed(e.phone2))
                .field(trimmed(e.email))
                .field(decimalParam(e.payRate, 2))
                .field(e.deleted);
            employees.endLine();
        }
        session_->copyIn(
            "COPY employees (recno, name, address, city, province, postal, country, phone1, "
            "phone2, email, payrate, deleted) FROM STDIN",
            employees.data());
        CopyLines shifts;
        recno = 0;
        for (const Shift& s : c.shifts) {
            addShiftLine(shifts, ++recno, s);
            shifts.endLine();
        }
        session_->copyIn(
            R"(COPY shifts (recno, name, shiftdate, start, "end", done, hours, deleted) FROM STDIN)",
            shifts.data());
        // After the loop recno is the number of shifts loaded, so the next shift started gets the
        // number after it. With no shifts the counter goes back to 0 and the next one is record 1.
        session_->exec("UPDATE shift_counter SET last = $1", {std::to_string(recno)});
        CopyLines periods;
        for (const auto& [period, periodShifts] : c.periods) {
            // The numbering starts again at 1 for each period, which the table allows because its
            // primary key is the period together with the record number.
            std::int64_t n = 0;
            for (const Shift& s : periodShifts) {
                periods.field(period);
                addShiftLine(periods, ++n, s);
                periods.endLine();
            }
        }
        session_->copyIn(
            R"(COPY periods (period, recno, name, shiftdate, start, "end", done, hours, deleted)
               FROM STDIN)",
            periods.data());
        CopyLines audit;
        // The order of this list becomes the order of the trail, as the copy leaves out `entry`
        // and the server numbers the rows as they arrive. The texts are copied as they stand,
        // without the cutting that appendAudit does.
        for (const AuditEntry& a : c.audit) {
            audit.field(a.when)
                .field(a.command)
                .field(a.table)
                .field(a.record)
                .field(a.field)
                .field(a.oldValue)
                .field(a.newValue);
            audit.endLine();
        }
        session_->copyIn(
            "COPY audit (logged_at, command, table_name, recno, field, old_value, new_value) "
            "FROM STDIN",
            audit.data());
        CopyLines pins;
        for (const auto& [name, state] : c.pins) {
            // The braces around the failure count pick an overload: a plain int converts equally
            // well to the 64-bit and the bool version of field, and the call would be ambiguous.
            pins.field(name)
                .field(state.hash)
                .field(std::int64_t{state.failures})
                .field(state.lockedAt ? Param(pinTimeText(*state.lockedAt)) : std::nullopt);
            pins.endLine();
        }
        session_->copyIn("COPY pins (name, hash, failures, locked_at) FROM STDIN", pins.data());
        return true;
    });
}

namespace {

Outcome<PinState> pinRow(const ResultPtr& r) {
    // Expects the columns hash, failures, locked_at in that order. No row gives a default PinState
    // and not a refusal, so recordPinFailure can take the value without checking.
    PinState state;
    if (PQntuples(r.get()) == 0) return state;
    state.hash = text(r, 0, 0);
    state.failures = static_cast<int>(integer(r, 0, 1));
    if (!isNull(r, 0, 2)) state.lockedAt = pinTimeOf(text(r, 0, 2));
    return state;
}

Param lockedAtParam(const PinState& state) {
    // An account that is not locked is stored as NULL, which is what pinRow and contents read back
    // as no lock time.
    if (!state.lockedAt) return std::nullopt;
    return pinTimeText(*state.lockedAt);
}

std::optional<Refusal> unusablePinName(const std::string& key) { return pinNameRefusal(key); }

AuditChange pinChange(const char* command, std::string oldValue, std::string newValue) {
    // PIN entries have no record number, so 0 is used. The callers pass names and lock times only;
    // the hash is not written to the trail.
    return {command, kPinAuditTable, 0, "NAME", std::move(oldValue), std::move(newValue)};
}

}  // namespace

// A name without a PIN is not an error: it gives the default state from pinRow.
Outcome<PinState> PgStore::pinOf(const std::string& name) {
    const std::string key = pinKey(name);
    return inTransaction<PinState>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<PinState> {
        return pinRow(
            session_->exec("SELECT hash, failures, locked_at FROM pins WHERE name = $1", {key}));
    });
}

// Sets a first PIN or replaces an old one with the same statement. Either way the count of
// failures and the lock are cleared, so a new PIN also opens a locked name.
Outcome<bool> PgStore::setPin(const std::string& name, const std::string& hash) {
    const std::string key = pinKey(name);
    if (auto refusal = unusablePinName(key)) return *refusal;
    // The value must look like a hash: it starts with a dollar sign and has no control characters.
    // An empty string fails the first test, so a hash that was not made is never stored.
    if (!hash.starts_with('$') || hasControlCharacter(hash))
        return Refusal{RefusalKind::Refused, "The PIN could not be made safe to keep."};
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        session_->exec(
            "INSERT INTO pins (name, hash, failures, locked_at) VALUES ($1, $2, 0, NULL) "
            "ON CONFLICT (name) DO UPDATE SET hash = EXCLUDED.hash, failures = 0, "
            "locked_at = NULL",
            {key, hash});
        appendAudit(*session_, auditTime(clock_.now()), {pinChange("SET PIN", "", key)});
        return true;
    });
}

Outcome<bool> PgStore::clearPin(const std::string& name) {
    const std::string key = pinKey(name);
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        // RETURNING tells whether a row was there. If not, the answer is false and no audit record
        // is written for a command that changed nothing.
        const ResultPtr gone =
            session_->exec("DELETE FROM pins WHERE name = $1 RETURNING name", {key});
        if (PQntuples(gone.get()) == 0) return false;
        appendAudit(*session_, auditTime(clock_.now()), {pinChange("CLEAR PIN", key, "")});
        return true;
    });
}

// Returns false when there is nothing to move, either because both names give the same key or
// because the old name has no PIN. The whole row moves, so a lock or a count of wrong tries goes
// along with the new name.
Outcome<bool> PgStore::movePin(const std::string& from, const std::string& to) {
    const std::string fromKey = pinKey(from), toKey = pinKey(to);
    if (fromKey == toKey) return false;
    if (auto refusal = unusablePinName(toKey)) return *refusal;
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        const ResultPtr held =
            session_->exec("SELECT 1 FROM pins WHERE name = $1 FOR UPDATE", {fromKey});
        if (PQntuples(held.get()) == 0) return false;
        // The name is the primary key, so a PIN already kept under the new name has to go before
        // the row can take that name. Both statements are in one transaction, so the target's PIN
        // is not lost if the move fails.
        session_->exec("DELETE FROM pins WHERE name = $1", {toKey});
        session_->exec("UPDATE pins SET name = $2 WHERE name = $1", {fromKey, toKey});
        appendAudit(*session_, auditTime(clock_.now()), {pinChange("MOVE PIN", fromKey, toKey)});
        return true;
    });
}

Outcome<PinState> PgStore::recordPinFailure(const std::string& name, const DateTime& now) {
    const std::string key = pinKey(name);
    return inTransaction<PinState>(*session_, "BEGIN", [&]() -> Outcome<PinState> {
        // The row lock makes two doors' wrong PINs for one name count one after the other.
        const ResultPtr row = session_->exec(
            "SELECT hash, failures, locked_at FROM pins WHERE name = $1 FOR UPDATE", {key});
        if (PQntuples(row.get()) == 0) return PinState{};  // cleared meanwhile
        bool locked = false;
        // afterWrongPin decides the new count and whether this try locks the name. It works from
        // the row just read under the lock, so with 2 failures stored, two wrong tries arriving
        // together do not both start from 2.
        const PinState after = afterWrongPin(pinRow(row).value(), now, &locked);
        session_->exec("UPDATE pins SET failures = $2, locked_at = $3 WHERE name = $1",
                       {key, std::to_string(after.failures), lockedAtParam(after)});
        // Single wrong PINs leave no trace in the trail; a record is written only when
        // afterWrongPin reports a lock.
        if (locked) {
            appendAudit(*session_, auditTime(clock_.now()),
                        {pinChange("PIN LOCKED", key,
                                   "locked until " + pinTimeText(*pinLockedUntil(after, now)))});
        }
        return after;
    });
}

Outcome<bool> PgStore::recordPinSuccess(const std::string& name) {
    const std::string key = pinKey(name);
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        // The extra condition means that a right PIN after no failures writes no row at all, which
        // is the usual case. The result says whether there was something to reset, not whether the
        // PIN was right.
        const ResultPtr reset = session_->exec(
            "UPDATE pins SET failures = 0, locked_at = NULL WHERE name = $1 AND "
            "(failures <> 0 OR locked_at IS NOT NULL) RETURNING name",
            {key});
        return PQntuples(reset.get()) > 0;
    });
}

// ---------------------------------------------------------------------------------------------
// The employee records. Their record numbers run 1..N like a table's: a removal numbers the
// rows after it down, as a pack moves records up. Adding, changing and removing take turns on
// the employees table's lock (START SHIFT only reads it, so no door waits for them); what the
// person is asked is asked between two transactions, so nothing is held while they answer.

namespace {

// The trail names the employee table as the folder's trail does.
constexpr const char* kEmployeeTableName = "employee.dbf";
constexpr const char* kAddEmployee = "ADD EMPLOYEE";
constexpr const char* kChangeEmployee = "CHANGE EMPLOYEE";
constexpr const char* kRemoveEmployee = "REMOVE EMPLOYEE";

// The employee columns by EmployeeField.
constexpr std::array<const char*, kEmployeeFieldCount> kEmployeeColumns{
    "name",    "address", "city",   "province", "postal",
    "country", "phone1",  "phone2", "email",    "payrate"};
// employeeFrom reads these by position: 0 is the record number, 1 to 9 the texts in the order of
// kEmployeeColumns, 10 the rate and 11 the deleted mark.
constexpr const char* kEmployeeColumnList =
    "recno, name, address, city, province, postal, country, phone1, phone2, email, "
    "payrate::text, deleted";
// This mode conflicts with itself and with statements that write rows, but not with a plain
// SELECT. It is taken as the first statement after BEGIN and held to the end, so at the server's
// default isolation the checks after it see what the previous holder committed.
constexpr const char* kLockEmployees = "LOCK TABLE employees IN SHARE ROW EXCLUSIVE MODE";

// An employee from the columns kEmployeeColumnList names.
Employee employeeFrom(const ResultPtr& r, int row) {
    Employee e;
    e.record = integer(r, row, 0);
    // The loop stops one short of the field count because the last field, the pay rate, is a
    // number and is read separately. Texts take columns 1 to 9 since the record number comes
    // first. The same bound is used in the other loops over the text fields.
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i)
        employeeText(e, static_cast<EmployeeField>(i)) = text(r, row, static_cast<int>(i) + 1);
    e.payRate = number(r, row, 10, 2);
    e.deleted = boolean(r, row, 11);
    return e;
}

// The database keeps what the folder's standard employee table holds, so every record it
// takes can be written back to one.
const EmployeeWidths& employeeWidthsHeld() {
    // Worked out once, by matching each column's name in capitals against the names in the
    // standard table's structure. A structure field without a column here is passed over.
    static const EmployeeWidths widths = [] {
        EmployeeWidths w;
        for (const FieldDesc& f : employeeStructure()) {
            for (std::size_t i = 0; i < kEmployeeFieldCount; ++i) {
                if (upperAscii(kEmployeeColumns[i]) != f.name) continue;
                w.width[i] = f.width;
                if (static_cast<EmployeeField>(i) == EmployeeField::PayRate)
                    w.payRateDecimals = f.decimals;
            }
        }
        return w;
    }();
    return widths;
}

// `e` as the database stores it: texts without trailing blanks, the rate to the field's
// decimals.
Employee asStored(Employee e) {
    // Both paths that write an employee go through this, so the record handed back to the caller
    // and the audit rows show what the table now holds, not what was typed.
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i) {
        std::string& t = employeeText(e, static_cast<EmployeeField>(i));
        t = trimmed(t);
    }
    e.payRate = e.payRate.rounded(employeeWidthsHeld().payRateDecimals);
    return e;
}

// The fields as the folder's employee table holds them, for the audit trail's changes.
RecordValues employeeValues(const Employee& e) {
    RecordValues values;
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i) {
        values.emplace_back(upperAscii(kEmployeeColumns[i]),
                            Value{employeeText(e, static_cast<EmployeeField>(i))});
    }
    values.emplace_back("PAYRATE", Value{e.payRate});
    return values;
}

// The parameters $2.. of an employee's columns in kEmployeeColumns order.
std::vector<Param> employeeParams(const Employee& stored) {
    // Leaves out the record number, which the callers put in front as $1. The nine texts then
    // become $2 to $10 and the rate $11, as the INSERT and UPDATE statements expect.
    std::vector<Param> params;
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i)
        params.emplace_back(employeeText(stored, static_cast<EmployeeField>(i)));
    params.emplace_back(decimalParam(stored.payRate, employeeWidthsHeld().payRateDecimals));
    return params;
}

bool sameEmployee(const Employee& a, const Employee& b) {
    // Compares all that was shown to the person, including the record number and the deleted mark.
    // Since a removal renumbers the rows after it, the same number can belong to someone else a
    // moment later, and this comparison notices it.
    for (std::size_t i = 0; i + 1 < kEmployeeFieldCount; ++i) {
        const auto f = static_cast<EmployeeField>(i);
        if (employeeText(a, f) != employeeText(b, f)) return false;
    }
    return a.record == b.record && a.payRate == b.payRate && a.deleted == b.deleted;
}

}  // namespace

Outcome<EmployeeWidths> PgStore::employeeWidths() { return employeeWidthsHeld(); }

// Finds records marked deleted too. A number that does not exist gives an empty optional, which is
// an answer and not a refusal.
Outcome<std::optional<Employee>> PgStore::employeeAt(std::int64_t record) {
    return inTransaction<std::optional<Employee>>(
        *session_, "BEGIN READ ONLY", [&]() -> Outcome<std::optional<Employee>> {
            const ResultPtr r = session_->exec(
                std::string("SELECT ") + kEmployeeColumnList + " FROM employees WHERE recno = $1",
                {std::to_string(record)});
            if (PQntuples(r.get()) == 0) return std::optional<Employee>{};
            return std::optional<Employee>(employeeFrom(r, 0));
        });
}

Outcome<std::optional<Employee>> PgStore::stepEmployee(std::int64_t from, EmployeeStep step) {
    return inTransaction<std::optional<Employee>>(
        *session_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
        [&]() -> Outcome<std::optional<Employee>> {
            // The count serves as the last record number, which holds because the records run 1..N
            // without gaps. Both queries share one snapshot, so a removal between them cannot make
            // the count and the rows disagree.
            const ResultPtr count = session_->exec("SELECT count(*) FROM employees");
            const std::int64_t to = stepTarget(from, integer(count, 0, 0), step);
            // Record numbers start at 1, so 0 is free to mean that there is no record to step to.
            if (to == 0) return std::optional<Employee>{};
            const ResultPtr r = session_->exec(
                std::string("SELECT ") + kEmployeeColumnList + " FROM employees WHERE recno = $1",
                {std::to_string(to)});
            if (PQntuples(r.get()) == 0) return std::optional<Employee>{};
            return std::optional<Employee>(employeeFrom(r, 0));
        });
}

namespace {

// Whether an employee other than record `self` (0: none), not marked deleted, has `name`.
bool nameTakenIn(auto& session, const std::string& name, std::int64_t self) {
    // Runs in the caller's transaction. Passing 0 as `self` leaves nobody out, as no record has
    // that number; a change passes its own record so that keeping one's name is no conflict.
    const ResultPtr r = session.exec(
        "SELECT 1 FROM employees WHERE name = $1 AND NOT deleted AND recno <> $2 LIMIT 1",
        {name, std::to_string(self)});
    return PQntuples(r.get()) > 0;
}

}  // namespace

Outcome<Employee> PgStore::addEmployee(const Employee& employee,
                                       const std::function<bool(const EmployeeWidths&)>& confirm) {
    const EmployeeWidths& widths = employeeWidthsHeld();
    if (auto refusal = employeeTextRefusal(employee, widths)) return *refusal;
    Employee stored = asStored(employee);
    // A first look without the table lock, so that a name already taken is refused before the
    // person is asked anything.
    const Outcome<bool> free =
        inTransaction<bool>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<bool> {
            if (nameTakenIn(*session_, stored.name, 0)) return nameTakenRefusal(stored.name);
            return true;
        });
    if (!free) return free.refusal();
    if (confirm && !confirm(widths)) return Refusal{RefusalKind::Declined, {}};
    // The rate is checked and the record copied again only after `confirm` returns. `employee` is
    // a reference, so a rate the caller fills in while confirming is the one that is checked and
    // stored.
    if (auto refusal = payRateRefusal(employee.payRate, widths)) return *refusal;
    stored = asStored(employee);
    return inTransaction<Employee>(*session_, "BEGIN", [&]() -> Outcome<Employee> {
        session_->run(kLockEmployees);
        // Looked at again under the lock: another terminal may have added the name meanwhile.
        if (nameTakenIn(*session_, stored.name, 0)) return nameTakenRefusal(stored.name);
        // Two terminals cannot work out the same number, as the table lock is already held. An
        // empty table gives 0 + 1 = 1.
        const ResultPtr next = session_->exec("SELECT coalesce(max(recno), 0) + 1 FROM employees");
        stored.record = integer(next, 0, 0);
        stored.deleted = false;
        std::vector<Param> params = employeeParams(stored);
        params.insert(params.begin(), std::to_string(stored.record));
        session_->exec(
            "INSERT INTO employees (recno, name, address, city, province, postal, country, "
            "phone1, phone2, email, payrate, deleted) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
            "$9, $10, $11, false)",
            params);
        appendAudit(*session_, auditTime(clock_.now()),
                    changesBetween(kAddEmployee, kEmployeeTableName, stored.record, {},
                                   employeeValues(stored)));
        return stored;
    });
}

// Works in three stages: a read of the record and the number of its shifts, the questions to the
// person with nothing held, and one transaction that checks again and writes. The shifts follow
// the new name only if the caller agrees.
Outcome<EmployeeChange> PgStore::changeEmployee(const Employee& employee,
                                                const EmployeeQuestions& ask) {
    const EmployeeWidths& widths = employeeWidthsHeld();
    if (auto refusal = employeeTextRefusal(employee, widths)) return *refusal;
    const std::int64_t record = employee.record;
    const std::string newName = trimmed(employee.name);
    // What the first transaction saw. `before` is compared with the row again under the lock, and
    // the count is what the person is told about.
    struct Seen {
        Employee before;
        std::int64_t shiftsUnderOldName = 0;
    };
    const Outcome<Seen> seen = inTransaction<Seen>(
        *session_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&]() -> Outcome<Seen> {
            const ResultPtr r = session_->exec(
                std::string("SELECT ") + kEmployeeColumnList + " FROM employees WHERE recno = $1",
                {std::to_string(record)});
            if (PQntuples(r.get()) == 0) return employeeRecordGone(record);
            if (nameTakenIn(*session_, newName, record)) return nameTakenRefusal(newName);
            Seen s{employeeFrom(r, 0), 0};
            // Shifts are counted only when the name really changes and the old one is not blank.
            // They are tied to an employee by name alone, so a new name would otherwise leave them
            // under the old one.
            if (!s.before.name.empty() && s.before.name != newName) {
                const ResultPtr count =
                    session_->exec("SELECT count(*) FROM shifts WHERE name = $1", {s.before.name});
                s.shiftsUnderOldName = integer(count, 0, 0);
            }
            return s;
        });
    if (!seen) return seen.refusal();
    if (ask.confirm && !ask.confirm(widths)) return Refusal{RefusalKind::Declined, {}};
    if (auto refusal = payRateRefusal(employee.payRate, widths)) return *refusal;
    const std::string oldName = seen.value().before.name;
    EmployeeChange change;
    change.shiftsUnderOldName = seen.value().shiftsUnderOldName;
    // The order of the conditions matters: without shifts the question is never asked, and with no
    // moveShifts callback the shifts stay under the old name.
    change.shiftsMoved = change.shiftsUnderOldName > 0 && ask.moveShifts &&
                         ask.moveShifts(std::string(trimRight(oldName)), change.shiftsUnderOldName);
    // The shift table has its own limit for names, which applies only when the shifts are to take
    // the new name too.
    if (change.shiftsMoved && newName.size() > static_cast<std::size_t>(limits().nameWidth))
        return newNameTooLongForShifts(newName);
    return inTransaction<EmployeeChange>(*session_, "BEGIN", [&]() -> Outcome<EmployeeChange> {
        session_->run(kLockEmployees);
        const ResultPtr r = session_->exec(
            std::string("SELECT ") + kEmployeeColumnList + " FROM employees WHERE recno = $1",
            {std::to_string(record)});
        // What the person was asked about must still be what is changed.
        if (PQntuples(r.get()) == 0 || !sameEmployee(employeeFrom(r, 0), seen.value().before))
            return employeeChangedMeanwhile();
        if (nameTakenIn(*session_, newName, record)) return nameTakenRefusal(newName);
        const std::string when = auditTime(clock_.now());
        Employee stored = asStored(employee);
        // The UPDATE does not touch the deleted mark, so the returned record takes it from the row
        // and not from what the caller passed.
        stored.deleted = seen.value().before.deleted;
        std::vector<Param> params = employeeParams(stored);
        params.insert(params.begin(), std::to_string(record));
        session_->exec(
            "UPDATE employees SET name = $2, address = $3, city = $4, province = $5, "
            "postal = $6, country = $7, phone1 = $8, phone2 = $9, email = $10, payrate = $11 "
            "WHERE recno = $1",
            params);
        appendAudit(*session_, when,
                    changesBetween(kChangeEmployee, kEmployeeTableName, record,
                                   employeeValues(seen.value().before), employeeValues(stored)));
        change.stored = stored;
        if (!change.shiftsMoved) return change;
        // If both names have an open shift, renaming would leave two under one name and the unique
        // index would refuse it. Looking first gives a message that names both people, and the
        // refusal rolls back the employee's change made just above.
        const ResultPtr open = session_->exec(
            "SELECT (SELECT count(*) FROM shifts WHERE name = $1 AND NOT done AND NOT deleted "
            "AND \"end\" = '') > 0 AND (SELECT count(*) FROM shifts WHERE name = $2 AND NOT "
            "done AND NOT deleted AND \"end\" = '') > 0",
            {oldName, newName});
        if (boolean(open, 0, 0)) return bothNamesHaveAnOpenShift(oldName, newName);
        // Moves all shifts under the old name, done, open or marked deleted. Archived periods are
        // not changed; hoursFigures follows renames through the audit trail instead.
        const ResultPtr moved = session_->exec(
            "UPDATE shifts SET name = $2 WHERE name = $1 RETURNING recno", {oldName, newName});
        std::vector<std::int64_t> records;
        records.reserve(static_cast<std::size_t>(PQntuples(moved.get())));
        for (int row = 0; row < PQntuples(moved.get()); ++row)
            records.push_back(integer(moved, row, 0));
        // RETURNING promises no order, so the records are sorted to make the trail list them by
        // number.
        std::sort(records.begin(), records.end());
        std::vector<AuditChange> changes;
        changes.reserve(records.size());
        for (const std::int64_t n : records)
            changes.push_back({kChangeEmployee, kShiftTableName, n, "NAME", oldName, newName});
        appendAudit(*session_, when, changes);
        return change;
    });
}

// Returns the employee as it was before the removal. Its shifts are not touched, and they keep the
// name they were stored under.
Outcome<Employee> PgStore::removeEmployee(std::int64_t record,
                                          const std::function<bool(const Employee&)>& confirm) {
    // Used once without the lock for the question and once under it for the check. It must be
    // called inside a transaction, as it queries the session directly.
    const auto read = [&]() -> std::optional<Employee> {
        const ResultPtr r = session_->exec(
            std::string("SELECT ") + kEmployeeColumnList + " FROM employees WHERE recno = $1",
            {std::to_string(record)});
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return employeeFrom(r, 0);
    };
    const Outcome<Employee> seen =
        inTransaction<Employee>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<Employee> {
            if (auto e = read()) return *e;
            return employeeRecordGone(record);
        });
    if (!seen) return seen.refusal();
    if (confirm && !confirm(seen.value())) return Refusal{RefusalKind::Declined, {}};
    return inTransaction<Employee>(*session_, "BEGIN", [&]() -> Outcome<Employee> {
        session_->run(kLockEmployees);
        const std::optional<Employee> now = read();
        if (!now || !sameEmployee(*now, seen.value())) return employeeChangedMeanwhile();
        // Also removes the records marked deleted; the rest are numbered 1..N again in order
        // (through negative numbers, so no two rows ever hold one number).
        session_->exec("DELETE FROM employees WHERE recno = $1 OR deleted",
                       {std::to_string(record)});
        // Rows 1, 2 and 4 become -1, -2 and -3, and then 1, 2 and 3. The key is checked row by
        // row, so moving 4 to 3 directly could meet a row that has not moved yet; the negative
        // numbers are free as long as stored ones are positive.
        session_->run(
            "UPDATE employees e SET recno = -n.place FROM (SELECT recno, row_number() OVER "
            "(ORDER BY recno) AS place FROM employees) n WHERE e.recno = n.recno;"
            "UPDATE employees SET recno = -recno");
        appendAudit(
            *session_, auditTime(clock_.now()),
            changesBetween(kRemoveEmployee, kEmployeeTableName, record, employeeValues(*now), {}));
        return *now;
    });
}

namespace {

// The width of `field` in the folder's table of `structure`; the database's rows are shown as
// the folder's standard tables show theirs.
int standardWidth(const std::vector<FieldDesc>& structure, const char* field, int otherwise) {
    // The first field of that name decides, and `otherwise` is returned when there is none, so
    // callers pass the default they already have.
    for (const FieldDesc& f : structure)
        if (f.name == field) return f.width;
    return otherwise;
}

std::string twoDigits(int n) {
    // Keeps the last two digits: 7 gives "07" and 123 gives "23". The first part is made a
    // std::string so that the plus joins text instead of adding two character codes.
    return std::string(1, char('0' + n / 10 % 10)) + char('0' + n % 10);
}

std::string countOf(std::int64_t n) { return std::to_string(n) + (n == 1 ? " shift" : " shifts"); }

}  // namespace

namespace {

// A snapshot's name as the server gives it (hex digits and dashes), safe to quote in SQL.
bool plainSnapshotName(const std::string& name) {
    // The name has to be written into the SET TRANSACTION SNAPSHOT statement as text, since it
    // cannot be sent as a parameter. Anything but digits, capital A to F and dashes, or a length
    // of 64 or more, is turned down, and payrollSource then reads on one connection.
    return !name.empty() && name.size() < 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

// `where` is joined on behind an existing condition, so it must be empty or begin with " AND ".
// COPY takes no parameters, so the condition is part of the text and should be built from values
// made here.
std::string payrollCopy(const std::string& where) {
    return std::string("COPY (SELECT ") + PayrollRows::kColumns + " FROM shifts WHERE NOT deleted" +
           where + ") TO STDOUT (FORMAT binary)";
}

}  // namespace

// Sets the number of table pages from which payrollSource tries two connections. A table of fewer
// than two pages is read in one part whatever is set here.
void PgStore::readPayrollInTwoFrom(std::int64_t pages) { payrollTwoPartsFrom_ = pages; }

Outcome<PayrollSource> PgStore::payrollSource(const StepsDone& progress) {
    constexpr const char* kBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
    return inTransaction<PayrollSource>(*session_, kBegin, [&]() -> Outcome<PayrollSource> {
        PayrollSource source;
        const std::vector<FieldDesc> shiftFields = shiftStructure();
        // The widths already in `source` are the fallback: each is replaced only if the standard
        // table has a field of that name.
        source.employeeNameWidth =
            standardWidth(employeeStructure(), "NAME", source.employeeNameWidth);
        source.startWidth = standardWidth(shiftFields, "START", source.startWidth);
        source.endWidth = standardWidth(shiftFields, "END", source.endWidth);
        source.hoursWidth = standardWidth(shiftFields, "HOURS", source.hoursWidth);

        // A large shift table is read in two halves of its pages side by side, the second on
        // a connection of its own that sees the same moment (the snapshot this transaction
        // exports). Where that connection cannot be had or its read fails, this one reads the
        // second half too.
        const std::int64_t pages =
            integer(session_->exec(
                        "SELECT pg_relation_size('shifts') / current_setting('block_size')::int"),
                    0, 0);
        std::string snapshot;
        if (partsWorthMaking(2) > 1 && pages >= payrollTwoPartsFrom_ && pages >= 2) {
            try {
                // Another session can take up the snapshot only while this transaction is still
                // open, so the second half has to be read before this lambda returns.
                snapshot = text(session_->exec("SELECT pg_export_snapshot()"), 0, 0);
            } catch (const DatabaseError& e) {
                if (e.lost) throw;
                // The failed statement ended this transaction's reads: a new one, on one
                // connection, before anything was read.
                session_->run("ROLLBACK");
                session_->run(kBegin);
            }
            if (!plainSnapshotName(snapshot)) snapshot.clear();
        }
        // Every employee record, as the folder's table shows its records to the list.
        bool employeesRead = false;
        const auto readEmployees = [&] {
            const ResultPtr e = session_->exec(
                "SELECT recno, name, payrate::text, deleted FROM employees ORDER BY recno");
            // The names are kept in one shared store and the rows only refer to them. `source`
            // takes a share of it below, so the names live as long as the rows that use them.
            auto names = std::make_shared<NameBytes>();
            for (int row = 0; row < PQntuples(e.get()); ++row) {
                PayrollEmployee m;
                m.record = integer(e, row, 0);
                m.name = names->keep(text(e, row, 1));
                m.payRate = number(e, row, 2, 2);
                source.employees.push_back(m);
            }
            source.employeeNames = std::move(names);
            employeesRead = true;
        };
        std::vector<PayrollRows> parts(snapshot.empty() ? 1 : 2);
        if (snapshot.empty()) {
            pgcopy::RowReader reader = PayrollRows::readerInto(parts[0]);
            session_->copyOut(payrollCopy(""), reader);
        } else {
            // With 10001 pages the border is '(5000,0)'. Row places within a page start at 1, so
            // everything on page 5000 falls in the second half and no row in both. The second half
            // has no upper bound, so rows beyond the measured size are still read.
            const std::string half = "'(" + std::to_string(pages / 2) + ",0)'";
            bool secondRead = false;
            // Part 0 uses this transaction's connection and part 1 opens its own, because a libpq
            // connection must not be used by two threads at once. Each part fills its own element
            // of `parts`, so the rows need no lock.
            workInParts(2, [&](std::size_t part) {
                if (part == 0) {
                    pgcopy::RowReader reader = PayrollRows::readerInto(parts[0]);
                    session_->copyOut(payrollCopy(" AND ctid < " + half), reader);
                    // While the second half may still come, on the other connection.
                    readEmployees();
                    return;
                }
                try {
                    Session second(session_->connection());
                    // connectOnly and not connect: the tables were already checked on the first
                    // connection, and this session only reads.
                    second.connectOnly();
                    second.run(kBegin);
                    // Has to come before the first query of the transaction and needs at least the
                    // REPEATABLE READ level that kBegin sets. Without it the two halves could show
                    // different moments, and a shift updated in between could appear twice or not
                    // at all.
                    second.run("SET TRANSACTION SNAPSHOT '" + snapshot + "'");
                    pgcopy::RowReader reader = PayrollRows::readerInto(parts[1]);
                    second.copyOut(payrollCopy(" AND ctid >= " + half), reader);
                    second.run("COMMIT");
                    // Set as the very last step, so a failure anywhere before it, even in the
                    // COMMIT, sends the half through the second reading below.
                    secondRead = true;
                } catch (...) {
                    // Read again below, on this transaction's own connection.
                }
            });
            if (!secondRead) {
                // Throws away what the failed reading had already put there; without this its rows
                // would be counted twice.
                parts[1] = PayrollRows();
                pgcopy::RowReader reader = PayrollRows::readerInto(parts[1]);
                session_->copyOut(payrollCopy(" AND ctid >= " + half), reader);
            }
        }

        // In the two-part case part 0 has already read the employees while the other half was
        // coming in.
        if (!employeesRead) readEmployees();
        sortPayrollRows(parts, static_cast<std::size_t>(standardWidth(shiftFields, "NAME", 30)),
                        source.shifts, source.runs, source.runNames);
        if (progress) progress(0, 100, 100);
        return source;
    });
}

Outcome<PeriodShifts> PgStore::periodShifts() {
    return inTransaction<PeriodShifts>(
        *session_, "BEGIN READ ONLY", [&]() -> Outcome<PeriodShifts> {
            // The two filters split all rows: a shift that is deleted or done is removed, the rest
            // are kept. clearPeriod counts with the same conditions, so the figures can be
            // compared.
            const ResultPtr r = session_->exec(
                "SELECT count(*) FILTER (WHERE deleted OR done), "
                "count(*) FILTER (WHERE NOT deleted AND NOT done) FROM shifts");
            return PeriodShifts{integer(r, 0, 0), integer(r, 0, 1),
                                "the database as an archived period"};
        });
}

// Moves the finished and the deleted shifts into a new archived period and numbers the open ones
// again from 1. `asked` holds the figures the person agreed to.
Outcome<ClearedPeriod> PgStore::clearPeriod(const DateTime& now, const PeriodShifts& asked,
                                            const StepsDone& progress) {
    return inTransaction<ClearedPeriod>(*session_, "BEGIN", [&]() -> Outcome<ClearedPeriod> {
        // No door starts or ends a shift while the period is moved; they wait for the commit.
        session_->run("LOCK TABLE shifts, shift_counter, periods IN EXCLUSIVE MODE");
        const ResultPtr r = session_->exec(
            "SELECT count(*) FILTER (WHERE deleted OR done), "
            "count(*) FILTER (WHERE NOT deleted AND NOT done) FROM shifts");
        const PeriodShifts counts{integer(r, 0, 0), integer(r, 0, 1)};
        // Compared under the lock, so the figures cannot change again before the commit. Only the
        // counts are compared, not the shifts themselves.
        if (counts.removed != asked.removed || counts.kept != asked.kept) {
            return Refusal{RefusalKind::Refused,
                           "The shift table was not cleared: its shifts changed since the "
                           "question (" +
                               countOf(counts.removed) + " to remove and " + countOf(counts.kept) +
                               " to keep now).\nNothing was removed. Clear again to see the new "
                               "figures."};
        }
        // Named as the folder names its archive copy, so an export writes it under that name.
        const std::string stem = "shiftrecord_" + std::to_string(now.year) + twoDigits(now.month) +
                                 twoDigits(now.day) + "_" + twoDigits(now.hour) +
                                 twoDigits(now.minute) + twoDigits(now.second);
        std::string period = stem + ".dbf";
        // A name already taken gets a number behind it, starting at 2: the stem, then "_2.dbf",
        // then "_3.dbf". The periods table is locked, so the free name stays free until it is
        // used.
        for (int n = 2;
             boolean(session_->exec("SELECT EXISTS (SELECT 1 FROM periods WHERE period = $1)",
                                    {period}),
                     0, 0);
             ++n) {
            period = stem + "_" + std::to_string(n) + ".dbf";
        }
        if (progress) progress(0, 0, counts.removed + counts.kept);
        // The same condition selects the rows to copy here and to delete below, and the lock keeps
        // the set the same between the two. The copies are numbered from 1 in their old order, as
        // load numbers a period's shifts.
        session_->exec(
            R"(INSERT INTO periods (period, recno, name, shiftdate, start, "end", done, hours,
                                    deleted)
               SELECT $1, row_number() OVER (ORDER BY recno), name, shiftdate, start, "end",
                      done, hours, deleted
               FROM shifts WHERE deleted OR done)",
            {period});
        if (progress) progress(1, 0, counts.removed + counts.kept);
        session_->run("DELETE FROM shifts WHERE deleted OR done");
        // The kept shifts are numbered 1.. in their order, as a packed table numbers them.
        session_->run(
            "UPDATE shifts s SET recno = -m.n FROM (SELECT recno, row_number() OVER (ORDER BY "
            "recno) AS n FROM shifts) m WHERE s.recno = m.recno;"
            "UPDATE shifts SET recno = -recno;");
        // The kept shifts now hold the numbers 1 to counts.kept, so the counter must stand there:
        // with 3 kept, the next start becomes record 4. A higher value would leave a gap.
        session_->exec("UPDATE shift_counter SET last = $1", {std::to_string(counts.kept)});
        const std::int64_t total = counts.removed + counts.kept;
        appendAudit(*session_, auditTime(clock_.now()),
                    {AuditChange{"CLEAR PERIOD", kShiftTableName, 0, "", countOf(total),
                                 countOf(counts.removed) + " removed, " + countOf(counts.kept) +
                                     " open kept; copy " + period}});
        if (progress) progress(1, total, total);
        return ClearedPeriod{counts, "the database as the archived period " + period};
    });
}

// The report's figures in one read-only transaction that sees the shifts and the periods at
// one moment. The first query gives the days each table holds shifts on; then, table by table
// (the shift table, then the periods oldest first), the server sums per name and week the
// closed shifts that need no lookup (on a day no other table holds, of a name counted as
// recorded), and the other shifts are fetched through a cursor, a block of rows at a time, and
// counted one by one.
Outcome<HoursFigures> PgStore::hoursFigures(const HoursQuery& query, const StepsDone& progress) {
    return inTransaction<HoursFigures>(
        *session_, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
        [&]() -> Outcome<HoursFigures> {
            HoursFigures figures;
            // Table 0 is the live shift table and the periods follow from 1. This index is used
            // for `held`, for the counter and for the loop below, so the three must keep the same
            // order.
            figures.tables.emplace_back(kShiftTableName);
            std::map<std::string, std::uint32_t> tableOf;
            const ResultPtr periods =
                session_->exec("SELECT DISTINCT period COLLATE \"C\" AS p FROM periods ORDER BY p");
            for (int row = 0; row < PQntuples(periods.get()); ++row) {
                tableOf[text(periods, row, 0)] = static_cast<std::uint32_t>(row + 1);
                figures.tables.push_back("archive/" + text(periods, row, 0));
            }
            std::vector<NameRename> renames;
            // Old names matter only for archived shifts, since a rename can carry the live ones
            // along; without periods the trail need not be read.
            if (figures.tables.size() > 1) {
                const ResultPtr a = session_->exec(
                    "SELECT logged_at, old_value, new_value, table_name, field FROM audit "
                    "ORDER BY entry");
                for (int row = 0; row < PQntuples(a.get()); ++row) {
                    // Only changes of the employee table's NAME field count as renames. The trail
                    // is read in the order it was written, so a chain of renames reaches
                    // HoursCount in sequence.
                    if (trimRight(text(a, row, 3)) != kEmployeeTableName ||
                        trimRight(text(a, row, 4)) != upperAscii(kEmployeeColumns[0]))
                        continue;
                    renames.push_back(NameRename{std::string(trimRight(text(a, row, 0))),
                                                 std::string(trimRight(text(a, row, 1))),
                                                 std::string(trimRight(text(a, row, 2)))});
                }
            }
            HoursCount counter(query, renames);
            // Day 0 of the count is this date, and the queries give days as the difference from
            // it: a shift two days later has day 2. The same two parameters are used in all the
            // queries below.
            const Param first = dateParam(Date::fromDayNumber(counter.firstDay()));
            const Param last = dateParam(query.to);
            // Shifts closed or to check, not marked deleted, on a day read; day 0 the first.
            const std::string counted =
                " WHERE NOT deleted AND (done OR rtrim(\"end\") <> '') AND shiftdate BETWEEN "
                "$1::date AND $2::date";
            const ResultPtr days = session_->exec(
                "SELECT '', shiftdate - $1::date, count(*) FROM shifts" + counted +
                    " GROUP BY 2 UNION ALL SELECT period, shiftdate - $1::date, count(*) FROM "
                    "periods" +
                    counted + " GROUP BY 1, 2",
                {first, last});
            std::int64_t total = 0;
            // One row of flags per table and one flag per day. The index from the query stays
            // within the row because the WHERE clause keeps dates between $1 and $2, which also
            // leaves out shifts without a date.
            std::vector<std::vector<std::uint8_t>> held(figures.tables.size(),
                                                        std::vector<std::uint8_t>(counter.days()));
            for (int row = 0; row < PQntuples(days.get()); ++row) {
                const std::string period = text(days, row, 0);
                const std::uint32_t table = period.empty() ? 0 : tableOf[period];
                held[table][static_cast<std::size_t>(integer(days, row, 1))] = 1;
                total += integer(days, row, 2);
            }
            for (std::uint32_t table = 0; table < held.size(); ++table)
                counter.markDays(table, held[table]);
            // The days more than one table holds shifts on, and the names renamed, as array
            // literals: their shifts are counted one by one, the others summed by the server.
            std::string shared;
            // If days 3 and 7 are held by more than one table, the text becomes "3,7" and the
            // condition tests against '{3,7}'. With none it is an empty array, which matches
            // nothing, and all days may be summed by the server.
            for (std::size_t day = 0; day < counter.days(); ++day) {
                int tables = 0;
                for (const std::vector<std::uint8_t>& h : held) tables += h[day] != 0 ? 1 : 0;
                if (tables > 1) shared += (shared.empty() ? "" : ",") + std::to_string(day);
            }
            held.clear();
            std::string renamed;
            for (const std::string& name : counter.oldNames()) {
                // Each name is quoted for the array literal, with quotes and backslashes escaped,
                // so that a comma or brace in a name does not split it: a"b becomes "a\"b". The
                // whole literal is sent as a parameter and needs no SQL quoting.
                std::string quoted = "\"";
                for (const char c : name) {
                    if (c == '"' || c == '\\') quoted += '\\';
                    quoted += c;
                }
                renamed += (renamed.empty() ? "" : ",") + quoted + "\"";
            }
            const std::string onShared = "(shiftdate - $1::date) = ANY('{" + shared + "}'::int[])";
            // Days before the first counted week are gathered under week -1. For the others, whole
            // division gives the week: day 15 is 15 / 7 = 2. Without a week start everything goes
            // into week 0.
            const std::string week = query.weekStart
                                         ? "CASE WHEN shiftdate - $1::date < " +
                                               std::to_string(counter.daysBefore()) +
                                               " THEN -1 ELSE (shiftdate - $1::date) / 7 END"
                                         : std::string("0");
            // Table by table; within one the order of the shifts changes nothing, so none is
            // asked for (the server need not sort).
            std::int64_t done = 0;
            for (std::uint32_t table = 0; table < figures.tables.size(); ++table) {
                counter.beginTable(table, figures.tables[table]);
                // The number of parameters must match what the statement refers to, or the server
                // refuses it. The shift table's queries use $1 and $2 only, so the period and the
                // renamed names are added just for the archived tables.
                std::vector<Param> params{first, last};
                std::string from = "shifts";
                // The two conditions are exact opposites, so each shift that counts is either
                // summed by the server or fetched, never both. One that is not done needs its
                // state looked at and is always fetched.
                std::string one = " AND (NOT done OR " + onShared;
                std::string summed = " AND done AND NOT " + onShared;
                if (table > 0) {
                    from = "periods";
                    // Periods start at table 1 and the result's rows at 0, hence the minus one.
                    params.emplace_back(text(periods, static_cast<int>(table) - 1, 0));
                    params.emplace_back("{" + renamed + "}");
                    one += " OR rtrim(name) = ANY($4::text[])";
                    summed += " AND NOT rtrim(name) = ANY($4::text[])";
                    from += counted + " AND period = $3";
                } else {
                    from += counted;
                }
                one += ")";
                std::string sumsSql = "SELECT rtrim(name), ";
                sumsSql.append(week).append(", count(*), sum(hours)::text FROM ");
                sumsSql.append(from).append(summed).append(" GROUP BY 1, 2");
                const ResultPtr sums = session_->exec(sumsSql, params);
                for (int row = 0; row < PQntuples(sums.get()); ++row) {
                    // The server's sum is NULL when none of the group's shifts has hours stored;
                    // number turns that into 0.
                    counter.addSum(counter.nameId(text(sums, row, 0)), integer(sums, row, 1),
                                   integer(sums, row, 2), number(sums, row, 3, 2));
                    done += integer(sums, row, 2);
                }
                std::string cursorSql =
                    "DECLARE report_shifts NO SCROLL CURSOR FOR SELECT name, shiftdate - $1::date, "
                    "start, \"end\", done, hours::text FROM ";
                cursorSql.append(from).append(one);
                // The cursor exists only inside this transaction, and its fixed name is the reason
                // it is closed before the next table declares it again.
                session_->exec(cursorSql, params);
                for (;;) {
                    // Fetching in blocks keeps at most 50000 rows in memory here at a time. An
                    // empty block marks the end.
                    const ResultPtr rows = session_->exec("FETCH 50000 FROM report_shifts");
                    const int n = PQntuples(rows.get());
                    if (n == 0) break;
                    for (int row = 0; row < n; ++row) {
                        const std::string name = text(rows, row, 0);
                        const std::string end = text(rows, row, 3);
                        const ShiftState state = shiftState(boolean(rows, row, 4), endIsBlank(end));
                        counter.count(counter.nameId(trimRight(name)),
                                      static_cast<std::size_t>(integer(rows, row, 1)),
                                      text(rows, row, 2), end, number(rows, row, 5, 2), state);
                    }
                    // Summed and fetched shifts both add to `done`, so it reaches the total from
                    // the first query when the last table is finished.
                    done += n;
                    if (progress) progress(0, done, total);
                }
                session_->run("CLOSE report_shifts");
                counter.endTable();
            }
            HoursFigures counts = counter.finish();
            // finish() gives the counts without the table names, which were collected here and are
            // moved in afterwards.
            counts.tables = std::move(figures.tables);
            const ResultPtr e = session_->exec(
                "SELECT recno, name, payrate::text FROM employees WHERE NOT deleted ORDER BY "
                "recno");
            auto names = std::make_shared<NameBytes>();
            for (int row = 0; row < PQntuples(e.get()); ++row) {
                counts.employees.push_back(PayrollEmployee{integer(e, row, 0),
                                                           names->keep(trimRight(text(e, row, 1))),
                                                           number(e, row, 2, 2)});
            }
            counts.employeeNames = std::move(names);
            return counts;
        });
}

// Records something done outside this store. The time is the store's own clock; the one in `entry`
// is not used.
Outcome<bool> PgStore::recordAudit(const AuditEntry& entry) {
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        appendAudit(*session_, auditTime(clock_.now()),
                    {AuditChange{entry.command, entry.table, entry.record, entry.field,
                                 entry.oldValue, entry.newValue}});
        return true;
    });
}

// Each command is one transaction with its audit records: a kill leaves all of it or none,
// so nothing is ever left half done.
Outcome<std::string> PgStore::finishInterruptedWork() { return std::string{}; }

// Creates the store without connecting, so a wrong address shows only at the first operation.
std::unique_ptr<TimeClockStore> databaseStore(const std::string& url, const Clock& clock) {
    return std::make_unique<PgStore>(url, clock);
}

}  // namespace qtc
