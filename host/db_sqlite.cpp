// The Access kind: SQLite files spoken to in the Access dialect.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "host/database.h"
#include "host/files.h"
#include "host/sql_dialect.h"

namespace zelkor::host {

namespace {

constexpr TextView kSource = u"SQLite";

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
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &raw, &tail) != SQLITE_OK) {
      Fail(kDbCommandError, Message(db_));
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
    for (;;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(kDbError, Message(db_));
      for (int c = 0; c < columns; ++c) out.cells.push_back(ValueOf(raw, c, kinds[static_cast<size_t>(c)]));
    }
  }

 private:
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
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// True when db holds a database: a readable header and at least one page.
bool IsDatabase(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "pragma page_count", -1, &raw, nullptr) != SQLITE_OK) return false;
  Statement stmt(raw);
  if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_int64(raw, 0) <= 0) return false;
  sqlite3_stmt* raw2 = nullptr;
  if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &raw2, nullptr) != SQLITE_OK) return false;
  Statement stmt2(raw2);
  return sqlite3_step(raw2) == SQLITE_ROW;
}

}  // namespace

std::unique_ptr<DatabaseDriver> OpenSqliteDriver(TextView path) {
  const Text resolved = path.empty() ? Text() : ResolveCase(path);
  if (resolved.empty() || !FileExists(resolved)) Fail(kDbError, u"Could not find file '" + Text(path) + u"'.");
  Text message;
  sqlite3* db = OpenHandle(ToUtf8(resolved), SQLITE_OPEN_READWRITE, message);
  if (db == nullptr) Fail(kDbError, u"Could not open file '" + Text(path) + u"': " + message);
  if (!IsDatabase(db)) {
    sqlite3_close_v2(db);
    Fail(kDbError, u"Unrecognized database format '" + Text(path) + u"'.");
  }
  return std::make_unique<SqliteDriver>(db);
}

void CreateSqliteDatabase(TextView path, std::string_view utf8_script) {
  const std::string native = ToUtf8(path);
  if (path.empty() || FileExists(path)) Fail(kDbError, u"Cannot create '" + Text(path) + u"': the file exists.");
  Text message;
  sqlite3* db = OpenHandle(native, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, message);
  if (db == nullptr) Fail(kDbError, u"Cannot create '" + Text(path) + u"': " + message);
  const std::string script = "begin;\n" + std::string(utf8_script) + "\n;commit;";
  char* error = nullptr;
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
