#include "store/postgres/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "commands/audit_trail.h"
#include "commands/messages.h"
#include "commands/standard_tables.h"
#include "shifts/worked_time.h"
#include "store/door_rules.h"
#include "store/shift_rules.h"
#include "tables/field_text.h"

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
CREATE UNIQUE INDEX IF NOT EXISTS shifts_one_open_per_name ON shifts (name)
    WHERE NOT done AND NOT deleted;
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
)sql";

// Whether everything kSchema makes is there.
constexpr const char* kSchemaMade =
    "SELECT to_regclass('employees') IS NOT NULL AND to_regclass('employees_by_name') IS NOT NULL"
    " AND to_regclass('shifts') IS NOT NULL AND to_regclass('shifts_one_open_per_name') IS NOT"
    " NULL AND to_regclass('audit') IS NOT NULL AND to_regclass('periods') IS NOT NULL AND"
    " to_regclass('shift_counter') IS NOT NULL";

constexpr const char* kShiftColumns =
    R"(recno, name, shiftdate::text, start, "end", done, hours::text, deleted)";

// What the server said when a statement failed. `lost`: the connection is gone (or the server
// is going), so the outcome is Unavailable and the next operation connects afresh.
struct DatabaseError : std::runtime_error {
    DatabaseError(const std::string& reason, std::string state, bool connectionLost)
        : std::runtime_error(reason), sqlState(std::move(state)), lost(connectionLost) {}
    std::string sqlState;
    bool lost;
};

// libpq's message on one line: its lines joined, trailing blanks and line breaks gone.
std::string oneLine(const char* message) {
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
    if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!')) {
        text += '.';
    }
    return text;
}

Refusal unreachable(const std::string& reason) {
    return unavailable("The database cannot be reached: " + sentence(reason) +
                       " Nothing was changed. Try again.");
}

Refusal databaseRefused(const std::string& reason) {
    return unavailable("The database refused the change: " + sentence(reason) +
                       " Nothing was changed.");
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using Param = std::optional<std::string>;  // nullopt: SQL NULL

std::string text(const ResultPtr& r, int row, int column) {
    return std::string(PQgetvalue(r.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(r.get(), row, column)));
}

bool isNull(const ResultPtr& r, int row, int column) {
    return PQgetisnull(r.get(), row, column) != 0;
}

std::int64_t integer(const ResultPtr& r, int row, int column) {
    return std::stoll(text(r, row, column));
}

bool boolean(const ResultPtr& r, int row, int column) { return text(r, row, column) == "t"; }

// A numeric column; NULL reads as 0 with `decimals`, as a blank number field does.
Decimal number(const ResultPtr& r, int row, int column, int decimals) {
    if (isNull(r, row, column)) return Decimal(0, decimals);
    return Decimal::parseLoose(text(r, row, column));
}

Date date(const ResultPtr& r, int row, int column) {
    if (isNull(r, row, column)) return Date{};
    return parseIsoDate(text(r, row, column)).value_or(Date{});
}

Param dateParam(const Date& d) {
    if (d.empty()) return std::nullopt;
    return isoDate(d);
}

std::string decimalParam(const Decimal& d, int decimals) {
    return d.rounded(decimals).trimmedText();
}

std::string trimmed(const std::string& s) { return std::string(trimRight(s)); }

// A shift from the columns kShiftColumns names, starting at `first`.
Shift shiftFrom(const ResultPtr& r, int row, int first = 0) {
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
    return {{"NAME", Value{s.name}},   {"SHIFTDATE", Value{s.date}},
            {"START", Value{s.start}}, {"END", Value{s.end}},
            {"DONE", Value{s.done}},   {"HOURS", hoursStored ? Value{s.hours} : Value{}}};
}

// The audit texts cut to what the trail's fields hold, as the folder's trail cuts them.
class AuditWidths {
  public:
    AuditWidths() {
        for (const FieldDesc& f : auditStructure()) widths_[f.name] = f.width;
    }
    std::string fit(const char* field, const std::string& value) const {
        const auto it = widths_.find(field);
        if (it == widths_.end()) return value;
        return value.substr(0, utf8Cut(value, static_cast<std::size_t>(it->second)));
    }

  private:
    std::map<std::string, int> widths_;
};

const AuditWidths& auditWidths() {
    static const AuditWidths widths;
    return widths;
}

// One line of COPY's text form: tab-separated, NULL as \N, the separators escaped.
class CopyLines {
  public:
    CopyLines& field(const Param& value) {
        if (!first_) data_ += '\t';
        first_ = false;
        if (!value) {
            data_ += "\\N";
            return *this;
        }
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
    CopyLines& field(bool b) { return field(std::string(b ? "t" : "f")); }
    void endLine() {
        data_ += '\n';
        first_ = true;
    }
    const std::string& data() const { return data_; }

  private:
    std::string data_;
    bool first_ = true;
};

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
    std::map<std::string, std::int64_t> open;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        if (!isOpenShift(shifts[i])) continue;
        const std::string name = trimmed(shifts[i].name);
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
    explicit Session(std::string connection) : connection_(std::move(connection)) {}
    ~Session() { drop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects when there is no working connection, and makes the tables on a new one.
    void connect() {
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return;
        drop();
        // The caller's connection string comes last so what it says wins; libpq reads the
        // password from ~/.pgpass or PGPASSFILE.
        const char* keys[] = {"application_name", "connect_timeout", "dbname", nullptr};
        const char* values[] = {"timeclock", "10", connection_.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr) throw DatabaseError("out of memory", "", true);
        if (PQstatus(conn_) != CONNECTION_OK) {
            const std::string reason = oneLine(PQerrorMessage(conn_));
            drop();
            throw DatabaseError(reason, "", true);
        }
        // The server's notices ("already exists, skipping") are not for the person at the door.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        run("SET client_encoding TO 'UTF8'; SET DateStyle TO ISO, YMD");
        // Making a table's index locks the table even when the index exists: on a database
        // already set up nothing is made, so a terminal connecting never waits on another's
        // command (nor deadlocks with it).
        const ResultPtr made = exec(kSchemaMade);
        if (PQntuples(made.get()) != 1 || text(made, 0, 0) != "t") {
            run(std::string("BEGIN;") + kSchema + "COMMIT;");
        }
    }

    // Runs `sql` with its parameters as text; the rows, or DatabaseError.
    ResultPtr exec(const std::string& sql, const std::vector<Param>& params = {}) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
        ResultPtr r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0),
                    &PQclear);
        check(r);
        return r;
    }

    // Runs statements without parameters (several may be given at once).
    void run(const std::string& sql) {
        ResultPtr r(PQexec(conn_, sql.c_str()), &PQclear);
        check(r);
    }

    // COPY ... FROM STDIN with `data` in COPY's text form.
    void copyIn(const std::string& sql, const std::string& data) {
        ResultPtr start(PQexec(conn_, sql.c_str()), &PQclear);
        if (start == nullptr || PQresultStatus(start.get()) != PGRES_COPY_IN) {
            check(start);
            throw DatabaseError("the copy did not start", "", false);
        }
        constexpr std::size_t kChunk = 1 << 20;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            if (PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) != 1) break;
        }
        PQputCopyEnd(conn_, nullptr);
        for (;;) {
            ResultPtr r(PQgetResult(conn_), &PQclear);
            if (r == nullptr) break;
            check(r);
        }
        if (PQstatus(conn_) != CONNECTION_OK) lost();
    }

    // Ends a transaction left open by a failure; a connection that cannot is dropped.
    void rollbackQuietly() {
        if (conn_ == nullptr) return;
        if (PQstatus(conn_) != CONNECTION_OK) {
            drop();
            return;
        }
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        ResultPtr r(PQexec(conn_, "ROLLBACK"), &PQclear);
        if (r == nullptr || PQresultStatus(r.get()) != PGRES_COMMAND_OK) drop();
    }

    void drop() {
        if (conn_ != nullptr) PQfinish(conn_);
        conn_ = nullptr;
    }

  private:
    [[noreturn]] void lost() {
        throw DatabaseError(oneLine(conn_ != nullptr ? PQerrorMessage(conn_) : nullptr), "", true);
    }

    void check(const ResultPtr& r) {
        if (r == nullptr) lost();
        const ExecStatusType status = PQresultStatus(r.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        const std::string sqlState = state != nullptr ? state : "";
        // Class 08 is a connection failure; 57P01-57P03 a server shutting down or starting.
        const bool gone = PQstatus(conn_) != CONNECTION_OK || sqlState.starts_with("08") ||
                          sqlState.starts_with("57P0");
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
    try {
        session.connect();
        session.run(begin);
        Outcome<T> out = work();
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
        session.rollbackQuietly();
        throw;
    }
}

// Appends `changes` to the audit trail within the transaction `session` is in, each stamped
// `when`, texts cut as the folder's trail cuts them.
void appendAudit(auto& session, const std::string& when, const std::vector<AuditChange>& changes) {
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

}  // namespace

PgStore::PgStore(std::string connection, const Clock& clock)
    : session_(std::make_unique<Session>(std::move(connection))), clock_(clock) {}

PgStore::~PgStore() = default;

StoreLimits PgStore::limits() { return StoreLimits{}; }

std::vector<std::string> PgStore::employeeNames() {
    std::vector<std::string> names;
    inTransaction<bool>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<bool> {
        const ResultPtr r = session_->exec(
            "SELECT name FROM employees WHERE NOT deleted AND name <> '' ORDER BY recno");
        std::map<std::string, bool> seen;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            std::string name = text(r, row, 0);
            if (seen.emplace(name, true).second) names.push_back(std::move(name));
        }
        return true;
    });
    return names;
}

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
        const std::string openSql = std::string("SELECT ") + kShiftColumns +
                                    " FROM shifts WHERE name = $1 AND NOT done AND NOT deleted"
                                    " ORDER BY recno LIMIT 1";
        if (const ResultPtr open = session_->exec(openSql, {name}); PQntuples(open.get()) > 0) {
            const Shift s = shiftFrom(open, 0);
            return shiftStillOpen(entry, s.date, s.start);
        }
        Shift s;
        s.record = integer(counter, 0, 0);
        s.name = name;
        // One reading of the clock for date and time, so a start just before midnight keeps
        // its own date.
        s.date = Date{now.year, now.month, now.day};
        s.start = timeOfDayText(now);
        s.done = false;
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

Outcome<int> PgStore::endShifts(const std::string& entry, const CloseShift& close) {
    const StoreLimits limit = limits();
    if (auto refusal = endEntryRefusal(entry, limit.nameWidth)) return *refusal;
    const std::string name = trimmed(entry);
    if (name.empty()) return noOpenShiftUnder(entry);
    return inTransaction<int>(*session_, "BEGIN", [&]() -> Outcome<int> {
        const ResultPtr open = session_->exec(
            std::string("SELECT ") + kShiftColumns +
                ", hours IS NOT NULL FROM shifts WHERE name = $1 AND NOT done AND NOT deleted"
                " ORDER BY recno FOR UPDATE",
            {name});
        const int count = PQntuples(open.get());
        if (count == 0) return noOpenShiftUnder(entry);
        const std::string when = auditTime(clock_.now());
        for (int row = 0; row < count; ++row) {
            const Shift before = shiftFrom(open, row);
            const bool hoursStored = boolean(open, row, 8);
            const ShiftClosing closing = close(before, limit);
            Shift after = before;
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
            appendAudit(*session_, when,
                        changesBetween("END SHIFT", kShiftTableName, after.record,
                                       shiftValues(before, hoursStored), shiftValues(after, true)));
        }
        return count;
    });
}

Outcome<Shift> PgStore::addClosedShift(const Shift& shift, const Date& endDate,
                                       std::int64_t minutes, const ConfirmHours& confirm) {
    const StoreLimits limit = limits();
    const auto refused = [](std::string message) {
        return Refusal{RefusalKind::Refused, std::move(message)};
    };
    if (shift.name.size() > static_cast<std::size_t>(limit.nameWidth))
        return refused(nameTooLongToAdd(shift.name));
    if (!hoursFit(minutes, limit.hoursWidth, limit.hoursDecimals))
        return refused(hoursTooLargeMessage(minutes));
    const WallSpan span = wallSpanOf(shift.date, shift.start, endDate, shift.end);
    // The overlap with the shifts of that name stored now; a refusal naming it, else nothing.
    const auto overlapNow = [&]() -> std::optional<Refusal> {
        const ResultPtr same = session_->exec(std::string("SELECT ") + kShiftColumns +
                                                  " FROM shifts WHERE name = $1 AND NOT deleted"
                                                  " ORDER BY recno",
                                              {shift.name});
        for (int row = 0; row < PQntuples(same.get()); ++row) {
            if (const auto overlap = overlapWith(shiftFrom(same, row), span))
                return refused(overlapsRefusal(*overlap));
        }
        return std::nullopt;
    };
    // Looked at first without holding anything, so no door waits while the office answers.
    const Outcome<bool> free =
        inTransaction<bool>(*session_, "BEGIN READ ONLY", [&]() -> Outcome<bool> {
            if (auto refusal = overlapNow()) return *refusal;
            return true;
        });
    if (!free) return free.refusal();
    const Decimal hours = Decimal::fromFraction(minutes, 60, limit.hoursDecimals);
    if (!confirm(hours)) return Refusal{RefusalKind::Declined, {}};
    return inTransaction<Shift>(*session_, "BEGIN", [&]() -> Outcome<Shift> {
        // The counter's row lock makes appends take turns; the overlap is looked at again under
        // it, as another terminal may have stored a shift of that name meanwhile.
        const ResultPtr counter =
            session_->exec("UPDATE shift_counter SET last = last + 1 RETURNING last");
        if (auto refusal = overlapNow()) return *refusal;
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
            return c;
        });
}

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

Outcome<bool> PgStore::load(const StoreContents& c, bool replace) {
    if (auto twice = nameOpenTwice(c.shifts)) return Refusal{RefusalKind::Refused, *twice};
    return inTransaction<bool>(*session_, "BEGIN", [&]() -> Outcome<bool> {
        // No door starts or ends a shift while the store is refilled.
        session_->run(
            "LOCK TABLE employees, shifts, shift_counter, audit, periods IN EXCLUSIVE MODE");
        if (!replace) {
            const ResultPtr held = session_->exec(
                "SELECT EXISTS (SELECT 1 FROM employees) OR EXISTS (SELECT 1 FROM shifts) OR "
                "EXISTS (SELECT 1 FROM periods) OR EXISTS (SELECT 1 FROM audit)");
            if (boolean(held, 0, 0)) {
                return Refusal{RefusalKind::Refused,
                               "The database already holds records. Nothing was written."};
            }
        }
        session_->run("TRUNCATE employees, shifts, audit, periods RESTART IDENTITY");
        CopyLines employees;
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
        session_->exec("UPDATE shift_counter SET last = $1", {std::to_string(recno)});
        CopyLines periods;
        for (const auto& [period, periodShifts] : c.periods) {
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
        return true;
    });
}

std::unique_ptr<TimeClockStore> databaseStore(const std::string& url, const Clock& clock) {
    return std::make_unique<PgStore>(url, clock);
}

}  // namespace qtc
