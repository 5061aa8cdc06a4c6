// The Access kind: SQLite files spoken to in the Access dialect.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "host/database.h"
#include "host/files.h"
#include "host/sql_dialect.h"

namespace zelkor::host {

namespace {

constexpr TextView kSource = u"SQLite";

// How long a statement waits for the locks of other connections before it
// fails with "database is locked".
constexpr int kBusyTimeoutMs = 10000;

[[noreturn]] void Fail(int32_t number, TextView text) { throw ScriptError(number, Text(text), Text(kSource)); }

Text Message(sqlite3* db) { return FromUtf8(sqlite3_errmsg(db)); }

enum class ColumnKind { kPlain, kDate, kBoolean };

ColumnKind KindOf(const char* decltype_text) {
  if (decltype_text == nullptr) return ColumnKind::kPlain;
  std::string t(decltype_text);
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos) return ColumnKind::kDate;
  if (t == "BIT" || t == "BOOL" || t == "BOOLEAN" || t == "YESNO" || t == "LOGICAL") return ColumnKind::kBoolean;
  return ColumnKind::kPlain;
}

Variant Whole(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<double>(v));
}

Variant ValueOf(sqlite3_stmt* stmt, int column, ColumnKind kind) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return Variant::Null();
    case SQLITE_INTEGER: {
      const int64_t v = sqlite3_column_int64(stmt, column);
      if (kind == ColumnKind::kBoolean) return Variant(v != 0);
      return Whole(v);
    }
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt, column);
      if (kind == ColumnKind::kBoolean) return Variant(v != 0);
      return Variant(v);
    }
    default: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
      Text text = FromUtf8(std::string_view(bytes == nullptr ? "" : bytes, size));
      if (kind == ColumnKind::kDate) {
        double d = 0;
        if (ParseDate(text, d)) return Variant::Date(d);
      }
      return Variant(std::move(text));
    }
  }
}

bool OnlyBlanksAndSemicolons(const char* tail) {
  for (; tail != nullptr && *tail != '\0'; ++tail) {
    const char c = *tail;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') return false;
  }
  return true;
}

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY; }

// Sleeps a little before a statement is tried again; false once the
// deadline has passed.
bool WaitBeforeRetry(std::chrono::steady_clock::time_point deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

class Statement {
 public:
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

class SqliteDriver : public DatabaseDriver {
 public:
  explicit SqliteDriver(sqlite3* db) : db_(db) {}
  ~SqliteDriver() override { sqlite3_close_v2(db_); }

  void Run(TextView sql, FetchedResult& out) override {
    out = FetchedResult();
    const std::string text = TranslateAccessSql(sql);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    for (;;) {
      const int rc = sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &raw, &tail);
      if (rc == SQLITE_OK) break;
      if (!IsBusy(rc) || !WaitBeforeRetry(deadline)) Fail(kDbCommandError, Message(db_));
    }
    Statement stmt(raw);
    if (raw == nullptr) {
      Fail(kDbCommandError, u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
    }
    // One statement at a time, as Jet ran them.
    if (!OnlyBlanksAndSemicolons(tail)) Fail(kDbCommandError, u"Characters found after end of SQL statement.");

    const int columns = sqlite3_column_count(raw);
    std::vector<ColumnKind> kinds;
    if (columns > 0) {
      out.has_columns = true;
      out.names.reserve(static_cast<size_t>(columns));
      kinds.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        out.names.push_back(FromUtf8(name == nullptr ? "" : name));
        kinds.push_back(KindOf(sqlite3_column_decltype(raw, c)));
      }
      out.cells.reserve(static_cast<size_t>(columns) * 32);
    }
    // A statement outside an explicit transaction is its own transaction:
    // when it meets a lock that the busy handler could not wait out (a
    // reader that must become a writer, a stale snapshot), all of it was
    // rolled back, and it is run again from the start until the deadline.
    const bool own_transaction = sqlite3_get_autocommit(db_) != 0;
    for (;;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) out.cells.push_back(ValueOf(raw, c, kinds[static_cast<size_t>(c)]));
        continue;
      }
      const Text message = Message(db_);
      sqlite3_reset(raw);
      if (!IsBusy(rc) || !own_transaction || !WaitBeforeRetry(deadline)) Fail(kDbError, message);
      out.cells.clear();
    }
  }

  // BEGIN IMMEDIATE: a transaction begun as a reader could not always wait
  // for the write lock later (two readers that both want to write would
  // wait for each other), so it takes the lock at once.
  void Begin() override { RunControl("begin immediate"); }
  void Commit() override { RunControl("commit"); }
  void Rollback() override { RunControl("rollback"); }

 private:
  // A transaction statement; one refused for a lock is tried again (BEGIN
  // and COMMIT change nothing when refused) until the deadline.
  void RunControl(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if (!IsBusy(rc) || !WaitBeforeRetry(deadline)) Fail(kDbError, Message(db_));
    }
  }

  sqlite3* db_;
};

// Opens path with flags and the dialect; nullptr (and the message) on failure.
sqlite3* OpenHandle(const std::string& path, int flags, Text& message) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    message = db != nullptr ? Message(db) : Text(u"out of memory");
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (RegisterAccessDialect(db) != SQLITE_OK) {
    message = Message(db);
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// Runs one statement of the layer's own; the first column of its first row
// goes into first. SQLite's result code.
int RunPlain(sqlite3* db, const char* sql, int64_t* first = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  if (rc != SQLITE_OK) return rc;
  Statement stmt(raw);
  rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) {
    if (first != nullptr) *first = sqlite3_column_int64(raw, 0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// SQLITE_OK when db holds a database (a readable header and at least one
// page), SQLITE_NOTADB when the file is none, another code (a lock not
// given up in time, an I/O error) when it could not be read.
int CheckDatabase(sqlite3* db) {
  int64_t pages = 0;
  int rc = RunPlain(db, "pragma page_count", &pages);
  if (rc == SQLITE_OK && pages <= 0) return SQLITE_NOTADB;
  if (rc == SQLITE_OK) rc = RunPlain(db, "select count(*) from sqlite_master");
  return rc == SQLITE_CORRUPT ? SQLITE_NOTADB : rc;
}

// Puts the database in write-ahead-log mode, where readers and the one
// writer do not block each other; the mode stays with the file. A file
// that cannot change its mode now (a folder without write access, a file
// system that cannot share the log's index) keeps the rollback journal,
// which still waits for locks, and is tried again at its next opening.
void UseWriteAheadLog(sqlite3* db) { RunPlain(db, "pragma journal_mode=wal"); }

}  // namespace

std::unique_ptr<DatabaseDriver> OpenSqliteDriver(TextView path) {
  const Text resolved = path.empty() ? Text() : ResolveCase(path);
  if (resolved.empty() || !FileExists(resolved)) Fail(kDbError, u"Could not find file '" + Text(path) + u"'.");
  Text message;
  sqlite3* db = OpenHandle(ToUtf8(resolved), SQLITE_OPEN_READWRITE, message);
  if (db == nullptr) Fail(kDbError, u"Could not open file '" + Text(path) + u"': " + message);
  const int rc = CheckDatabase(db);
  if (rc != SQLITE_OK) {
    message = Message(db);
    sqlite3_close_v2(db);
    if (rc == SQLITE_NOTADB) Fail(kDbError, u"Unrecognized database format '" + Text(path) + u"'.");
    Fail(kDbError, u"Could not open file '" + Text(path) + u"': " + message);
  }
  UseWriteAheadLog(db);
  return std::make_unique<SqliteDriver>(db);
}

void CreateSqliteDatabase(TextView path, std::string_view utf8_script) {
  const std::string native = ToUtf8(path);
  if (path.empty() || FileExists(path)) Fail(kDbError, u"Cannot create '" + Text(path) + u"': the file exists.");
  Text message;
  sqlite3* db = OpenHandle(native, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, message);
  if (db == nullptr) Fail(kDbError, u"Cannot create '" + Text(path) + u"': " + message);
  // The write lock is taken at the start, so the script never has to wait
  // for it half-way.
  const std::string script = "begin immediate;\n" + std::string(utf8_script) + "\n;commit;";
  char* error = nullptr;
  UseWriteAheadLog(db);
  const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    message = FromUtf8(error != nullptr ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
    sqlite3_close_v2(db);
    std::remove(native.c_str());
    Fail(kDbError, message);
  }
  sqlite3_close_v2(db);
}

}  // namespace zelkor::host
