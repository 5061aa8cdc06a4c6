// The Access kind: SQLite files spoken to in the Access dialect.
#include <sqlite3.h>

#include <sys/stat.h>

#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// The prepared statements of one connection by their text as the page gave
// it (before translation), the least recently used dropped past the bound.
// A statement is reset after each run, so none holds a read transaction
// while it waits here. A read whose result depends on the rows alone keeps
// its last result with the database's data version it was read at.
class StatementCache {
 public:
  static constexpr size_t kMaxStatements = 64;
  static constexpr size_t kMaxResultBytes = 32 * 1024;     // one kept result
  static constexpr size_t kMaxAllResultBytes = 256 * 1024;  // all of them

  struct Entry {
    Text sql;
    sqlite3_stmt* stmt = nullptr;
    bool reads_rows_only = false;  // a select without functions that vary
    bool has_result = false;
    int64_t version = 0;
    size_t bytes = 0;
    FetchedResult result;
  };

  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // True when sql has been asked for before (and not kept): a statement is
  // kept from its second run on, so texts that carry their values and come
  // once (an insert with a visitor's data) do not push the page's
  // statements out.
  bool SeenBefore(TextView sql) {
    const size_t key = std::hash<TextView>{}(sql);
    if (seen_.erase(key) != 0) return true;
    if (seen_.size() >= kMaxSeen) seen_.clear();
    seen_.insert(key);
    return false;
  }

  // The entry of sql, moved to the front; nullptr when absent.
  Entry* Find(TextView sql) {
    const auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &*it->second;
  }

  // Keeps stmt (now owned here) for sql, which has none yet.
  Entry* Put(TextView sql, sqlite3_stmt* stmt, bool reads_rows_only) {
    entries_.push_front(Entry{.sql = Text(sql), .stmt = stmt, .reads_rows_only = reads_rows_only});
    index_.emplace(TextView(entries_.front().sql), entries_.begin());
    if (entries_.size() > kMaxStatements) {
      Entry& last = entries_.back();
      DropResult(last);
      index_.erase(TextView(last.sql));
      sqlite3_finalize(last.stmt);
      entries_.pop_back();
    }
    return &entries_.front();
  }

  // Keeps result as e's, read at version, when it is small enough.
  void KeepResult(Entry& e, const FetchedResult& result, int64_t version) {
    DropResult(e);
    size_t bytes = sizeof(Variant) * (result.cells.size() + result.names.size());
    for (const Variant& v : result.cells) bytes += v.type() == VarType::String ? v.text().size() * 2 : 0;
    if (bytes > kMaxResultBytes || result_bytes_ + bytes > kMaxAllResultBytes) return;
    e.result = result;
    e.version = version;
    e.bytes = bytes;
    e.has_result = true;
    result_bytes_ += bytes;
  }

  // Drops every kept result (after this connection changed rows).
  void ForgetResults() {
    if (result_bytes_ == 0) return;
    for (Entry& e : entries_) DropResult(e);
  }

  void Clear() {
    for (Entry& e : entries_) sqlite3_finalize(e.stmt);
    entries_.clear();
    index_.clear();
    seen_.clear();
    result_bytes_ = 0;
  }

 private:
  void DropResult(Entry& e) {
    if (!e.has_result) return;
    result_bytes_ -= e.bytes;
    e.result = FetchedResult();
    e.has_result = false;
    e.bytes = 0;
  }

  std::list<Entry> entries_;
  std::unordered_map<TextView, std::list<Entry>::iterator> index_;
  std::unordered_set<size_t> seen_;  // hashes of texts run once
  size_t result_bytes_ = 0;
  static constexpr size_t kMaxSeen = 512;
};

// True for a select whose result follows from the rows alone: it calls no
// function but the aggregates (now(), datediff() and the like would change
// it with the clock). Words of the language before "(" are no calls.
bool ReadsRowsOnly(TextView sql, sqlite3_stmt* stmt) {
  if (!sqlite3_stmt_readonly(stmt) || sqlite3_column_count(stmt) == 0) return false;
  static const char16_t* const kAllowed[] = {u"count", u"min",    u"max",   u"sum",      u"avg", u"in",
                                             u"exists", u"from",  u"join",  u"where",    u"and", u"or",
                                             u"not",   u"on",     u"select", u"distinct", u"as", u"union", u"all"};
  bool quoted = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == u'\'') quoted = !quoted;
    if (quoted || sql[i] != u'(') continue;
    size_t end = i;
    while (end > 0 && (sql[end - 1] == u' ' || sql[end - 1] == u'\t')) --end;
    size_t begin = end;
    while (begin > 0 && (std::isalnum(sql[begin - 1] < 128 ? static_cast<int>(sql[begin - 1]) : 'x') ||
                         sql[begin - 1] == u'_')) {
      --begin;
    }
    if (begin == end) continue;  // a bracket after an operator or another bracket
    const Text word = LCase(sql.substr(begin, end - begin));
    bool allowed = false;
    for (const char16_t* a : kAllowed) allowed = allowed || word == a;
    if (!allowed) return false;
  }
  return true;
}

// A value taken out of a statement's text, bound in its place.
struct Literal {
  bool text = false;
  int64_t number = 0;
  std::string chars;
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80); }

// True for a statement whose text starts with select, insert, update or
// delete.
bool StartsAsRowStatement(TextView sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == u' ' || sql[i] == u'\t' || sql[i] == u'\r' || sql[i] == u'\n')) ++i;
  Text word;
  while (i < sql.size() && word.size() < 7 && sql[i] < 128 && std::isalpha(static_cast<int>(sql[i]))) {
    word += static_cast<char16_t>(std::tolower(static_cast<int>(sql[i++])));
  }
  return word == u"select" || word == u"insert" || word == u"update" || word == u"delete";
}

// The shape of a statement (SQLite's text): its quoted strings and whole
// numbers replaced by parameters, whose values go into values in order.
// False when the text holds something that must stay as written
// (parameters of its own, a blob, an ordering or grouping by column
// number, a number too long for 64 bits, a value among a select's columns,
// which would name its column).
bool ShapeOf(const std::string& sql, std::string& shape, std::vector<Literal>& values) {
  shape.clear();
  values.clear();
  shape.reserve(sql.size());
  size_t start = 0;
  while (start < sql.size() && !IsWordChar(sql[start])) ++start;
  bool past_columns = sql.compare(start, 6, "select") != 0 && sql.compare(start, 6, "SELECT") != 0;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if ((c == '\'' || std::isdigit(static_cast<unsigned char>(c))) && !past_columns) return false;
    if (c == '\'') {
      if (i > 0 && IsWordChar(sql[i - 1])) return false;  // x'..' and the like
      Literal v{.text = true};
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= sql.size()) return false;
        if (sql[j] == '\'') {
          if (j + 1 < sql.size() && sql[j + 1] == '\'') {
            v.chars += '\'';
            ++j;
            continue;
          }
          break;
        }
        v.chars += sql[j];
      }
      values.push_back(std::move(v));
      shape += '?';
      i = j + 1;
    } else if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      const size_t j = sql.find(close, i + 1);
      if (j == std::string::npos) return false;
      shape.append(sql, i, j + 1 - i);
      i = j + 1;
    } else if (c == '?' || c == ':' || c == '@' || (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') ||
               (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*')) {
      return false;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && (i == 0 || (!IsWordChar(sql[i - 1]) && sql[i - 1] != '.'))) {
      size_t j = i;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      if (j < sql.size() && (IsWordChar(sql[j]) || sql[j] == '.')) {
        shape.append(sql, i, j - i);  // 1e5, 2.5, 0x10: left as written
        i = j;
        continue;
      }
      if (j - i > 18) return false;
      values.push_back(Literal{.number = std::stoll(sql.substr(i, j - i))});
      shape += '?';
      i = j;
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < sql.size() && IsWordChar(sql[j])) ++j;
      std::string word = sql.substr(i, j - i);
      for (char& w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
      if (word == "order" || word == "group") return false;
      if (word == "from") past_columns = true;
      shape.append(sql, i, j - i);
      i = j;
    } else {
      shape += c;
      ++i;
    }
  }
  return !values.empty();
}

// One open SQLite connection with its statements, and which file it holds
// (the path as opened and the file's identity, so that a file replaced or
// removed on disk is never read through a handle of the old one).
struct FileIdentity {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The state of a file that tells an idle handle it may go on: its identity,
// and its size and change time (which only a checkpoint or someone else
// writing the file in place moves in write-ahead-log mode).
struct FileState {
  FileIdentity id;
  off_t size = 0;
  struct timespec mtime {};
  bool Same(const FileState& o) const {
    return id == o.id && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

bool StatFile(const std::string& path, FileState& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.id.path = path;
  out.id.dev = st.st_dev;
  out.id.ino = st.st_ino;
  out.size = st.st_size;
  out.mtime = st.st_mtim;
  return true;
}

// The writers of one file in this process take turns here before they ask
// SQLite for its write lock: a writer that waits is woken as soon as the
// one before it is done, instead of polling SQLite's lock in sleeps while
// the others commit. Writers of other processes still meet at SQLite's
// lock. Released by whichever thread ends the transaction.
class WriterTurn {
 public:
  // The turn of the file id, shared by all its connections in this process.
  static std::shared_ptr<WriterTurn> For(const FileIdentity& id) {
    static std::mutex mu;
    static auto* turns = new std::map<std::pair<dev_t, ino_t>, std::shared_ptr<WriterTurn>>();
    std::lock_guard lock(mu);
    auto& turn = (*turns)[{id.dev, id.ino}];
    if (!turn) turn = std::make_shared<WriterTurn>();
    return turn;
  }

  bool TakeUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_until(lock, deadline, [this] { return !taken_; })) return false;
    taken_ = true;
    return true;
  }

  void Give() {
    {
      std::lock_guard lock(mu_);
      taken_ = false;
    }
    cv_.notify_one();
  }

  // One connection of the process checkpoints the file at a time (SQLite
  // refuses a second at once).
  bool StartCheckpoint() { return !checkpointing_.exchange(true); }
  void EndCheckpoint() { checkpointing_ = false; }

 private:
  std::atomic<bool> checkpointing_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool taken_ = false;
};

struct Handle {
  sqlite3* db = nullptr;
  FileIdentity file;
  StatementCache statements;
  sqlite3_stmt* data_version = nullptr;  // "pragma data_version", prepared on first use
  sqlite3_stmt* control[3] = {};         // begin immediate, commit, rollback, prepared on first use
  std::shared_ptr<WriterTurn> writer;    // this file's turn among the process's writers
  bool has_turn = false;
  bool checkpoint_due = false;  // the log has passed kCheckpointPages
  // False once a statement may have changed the connection's own state
  // (a pragma, an attached file, a temporary table, a transaction
  // statement run as text): such a handle is closed, not reused.
  bool reusable = true;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    statements.Clear();
    sqlite3_finalize(data_version);
    for (sqlite3_stmt* s : control) sqlite3_finalize(s);
    sqlite3_close_v2(db);
    if (has_turn) writer->Give();
  }
};

// Open connections that no page holds, per file: a page's Open takes one
// when there is one, its Close gives it back. Bounded per file and in all;
// the longest idle goes first.
class HandlePool {
 public:
  static constexpr size_t kMaxPerFile = 32;
  static constexpr size_t kMaxIdle = 128;

  static HandlePool& Instance() {
    static HandlePool* pool = new HandlePool();  // outlives every static connection
    return *pool;
  }

  // An idle handle of the file in state now, or nullptr. Handles of the
  // same path kept for another file or an earlier state are closed.
  std::unique_ptr<Handle> Take(const FileState& now) {
    std::vector<std::unique_ptr<Handle>> stale;
    std::unique_ptr<Handle> found;
    {
      std::lock_guard lock(mu_);
      auto latest = idle_.end();  // the most recently given back: its pages are the warmest
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (it->handle->file.path != now.id.path) {
          ++it;
        } else if (!it->state.Same(now)) {
          stale.push_back(std::move(it->handle));
          it = idle_.erase(it);
        } else {
          latest = it++;
        }
      }
      if (latest != idle_.end()) {
        found = std::move(latest->handle);
        idle_.erase(latest);
      }
    }
    return found;  // stale handles close here, outside the lock
  }

  // Takes back a handle whose page is done with it: an open transaction is
  // rolled back; a handle that cannot be reset, or whose file has changed
  // on disk, is closed instead.
  void Give(std::unique_ptr<Handle> h) {
    if (h == nullptr || h->db == nullptr) return;
    if (sqlite3_get_autocommit(h->db) == 0) sqlite3_exec(h->db, "rollback", nullptr, nullptr, nullptr);
    FileState state;
    if (!h->reusable || sqlite3_get_autocommit(h->db) == 0 || AnyBusy(h->db) || !StatFile(h->file.path, state) ||
        !(state.id == h->file)) {
      return;
    }
    std::unique_ptr<Handle> dropped;
    std::lock_guard lock(mu_);
    size_t same = 0;
    for (const Idle& i : idle_) same += i.handle->file == h->file ? 1 : 0;
    if (same >= kMaxPerFile) return;
    idle_.push_back(Idle{std::move(h), state});
    if (idle_.size() > kMaxIdle) {
      dropped = std::move(idle_.front().handle);
      idle_.pop_front();
    }
  }

  // A checkpoint of this process moved the file from state `from` to `to`:
  // idle handles that saw it at `from` go on at `to`.
  void Advance(const FileState& from, const FileState& to) {
    std::lock_guard lock(mu_);
    for (Idle& i : idle_) {
      if (i.state.Same(from)) i.state = to;
    }
  }

 private:
  static bool AnyBusy(sqlite3* db) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr; s = sqlite3_next_stmt(db, s)) {
      if (sqlite3_stmt_busy(s)) return true;
    }
    return false;
  }

  struct Idle {
    std::unique_ptr<Handle> handle;
    FileState state;
  };
  std::mutex mu_;
  std::list<Idle> idle_;  // oldest first
};

// True for a statement that can only read or change rows: what it leaves
// behind on the connection is nothing a later page could see.
bool OnlyTouchesRows(sqlite3_stmt* stmt) {
  const char* sql = sqlite3_sql(stmt);
  while (sql != nullptr && (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n' || *sql == '(')) ++sql;
  if (sql == nullptr) return false;
  std::string word;
  while (word.size() < 8 && std::isalpha(static_cast<unsigned char>(*sql))) {
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(*sql++)));
  }
  return word == "select" || word == "insert" || word == "update" || word == "delete" || word == "with" ||
         word == "replace" || word == "values";
}

// SQLite's busy handler: waits for another connection's lock in short
// steps (a writer of this process usually holds it for well under a
// millisecond; SQLite's own time-out handler sleeps for up to 100 ms at a
// time), and gives up after kBusyTimeoutMs. tries counts the calls for
// this one wait.
int WaitForLock(void*, int tries) {
  // 40 steps of 50 us, 100 of 200 us, then 1 ms steps.
  const int64_t waited_us = tries < 40 ? tries * 50LL : tries < 140 ? 2000LL + (tries - 40) * 200LL
                                                                     : 22000LL + (tries - 140) * 1000LL;
  if (waited_us >= kBusyTimeoutMs * 1000LL) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(tries < 40 ? 50 : tries < 140 ? 200 : 1000));
  return 1;
}

// The wait for readers to leave the log at a checkpoint: up to 100 ms in
// 250 us steps, then the log is left as it is until a later commit.
int WaitForReaders(void*, int tries) {
  if (tries >= 400) return 0;
  std::this_thread::sleep_for(std::chrono::microseconds(250));
  return 1;
}

// Pages in the write-ahead log after which a commit checkpoints it.
constexpr int kCheckpointPages = 1000;

// Runs after each commit of the connection (arg its Handle): marks the
// checkpoint due once the log is long.
int NoteLogLength(void* arg, sqlite3*, const char*, int pages) {
  if (pages >= kCheckpointPages) static_cast<Handle*>(arg)->checkpoint_due = true;
  return SQLITE_OK;
}

class SqliteDriver : public DatabaseDriver {
 public:
  explicit SqliteDriver(std::unique_ptr<Handle> h) : h_(std::move(h)), db_(h_->db) {}
  ~SqliteDriver() override {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(db_) != 0) EndTurn();
    HandlePool::Instance().Give(std::move(h_));
  }

  void Run(TextView sql, FetchedResult& out) override {
    out = FetchedResult();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    StatementCache::Entry* entry = h_->statements.Find(sql);
    std::vector<Literal> values;
    // A text run for the first time is prepared for this run alone (a
    // change through its shape's statement); from its second run on it is
    // kept.
    StatementCache::Entry once;
    struct FinalizeOnExit {
      StatementCache::Entry& e;
      ~FinalizeOnExit() { sqlite3_finalize(e.stmt); }
    } finalize{once};
    if (entry == nullptr) {
      const bool seen = h_->statements.SeenBefore(sql);
      if (!seen && StartsAsRowStatement(sql)) entry = FindShape(sql, values);
      if (entry == nullptr) entry = Prepare(sql, deadline, seen ? nullptr : &once);
    }
    sqlite3_stmt* raw = entry->stmt;
    if (begin_pending_) StartTransaction(deadline);
    // A read outside a transaction gives its kept result while no
    // connection has changed the database since it was read.
    int64_t version = -1;
    if (entry->reads_rows_only && sqlite3_get_autocommit(db_) != 0) {
      version = DataVersion();
      if (version >= 0 && entry->has_result && entry->version == version) {
        out = entry->result;
        return;
      }
    }
    // A change outside an explicit transaction waits for its turn among
    // this process's writers; the turn ends with the statement.
    const bool own_transaction = sqlite3_get_autocommit(db_) != 0;
    const EndTurnOutsideTransaction turn{this};
    if (own_transaction && !sqlite3_stmt_readonly(raw)) TakeTurn(deadline);
    // The statement stays prepared for the next page; it is reset however
    // this run ends.
    struct ResetOnExit {
      sqlite3_stmt* s;
      ~ResetOnExit() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{raw};
    if (!entry->reads_rows_only) h_->statements.ForgetResults();
    for (size_t i = 0; i < values.size(); ++i) {
      const Literal& v = values[i];
      const int at = static_cast<int>(i + 1);
      if (v.text) {
        sqlite3_bind_text(raw, at, v.chars.data(), static_cast<int>(v.chars.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(raw, at, v.number);
      }
    }

    // A statement kept prepared is prepared again by its first step when
    // the schema has changed since, so its columns are read after that.
    int columns = -1;
    std::vector<ColumnKind> kinds;
    auto read_columns = [&] {
      columns = sqlite3_column_count(raw);
      if (columns <= 0) return;
      out.has_columns = true;
      out.names.reserve(static_cast<size_t>(columns));
      kinds.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        out.names.push_back(FromUtf8(name == nullptr ? "" : name));
        kinds.push_back(KindOf(sqlite3_column_decltype(raw, c)));
      }
      out.cells.reserve(static_cast<size_t>(columns) * 32);
    };
    // A statement outside an explicit transaction is its own transaction:
    // when it meets a lock that the busy handler could not wait out (a
    // reader that must become a writer, a stale snapshot), all of it was
    // rolled back, and it is run again from the start until the deadline.
    for (;;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        if (columns < 0) read_columns();
      }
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
    if (version >= 0) h_->statements.KeepResult(*entry, out, version);
  }

  // The transaction starts with its first statement, once that is
  // prepared: the page's work before it and the statement's preparing keep
  // no other writer waiting. From then to its end it holds this process's
  // writer turn.
  void Begin() override {
    if (begin_pending_ || sqlite3_get_autocommit(db_) == 0) {
      Fail(kDbError, u"cannot start a transaction within a transaction");
    }
    begin_pending_ = true;
  }
  void Commit() override {
    if (std::exchange(begin_pending_, false)) return;  // no statement ran in it
    EndControl(kCommit);
  }
  void Rollback() override {
    if (std::exchange(begin_pending_, false)) return;
    EndControl(kRollback);
  }

 private:
  // BEGIN IMMEDIATE: a transaction begun as a reader could not always wait
  // for the write lock later (two readers that both want to write would
  // wait for each other), so it takes the lock at once. Until it has
  // begun, the transaction stays pending.
  void StartTransaction(std::chrono::steady_clock::time_point deadline) {
    TakeTurn(deadline);
    try {
      RunControl(kBegin, deadline);
    } catch (const ScriptError&) {
      if (sqlite3_get_autocommit(db_) != 0) EndTurn();
      throw;
    }
    begin_pending_ = false;
  }

  enum Control { kBegin, kCommit, kRollback };

  // Ends the writer turn on leaving a scope when no transaction is open.
  struct EndTurnOutsideTransaction {
    SqliteDriver* d;
    ~EndTurnOutsideTransaction() {
      if (sqlite3_get_autocommit(d->db_) != 0) d->EndTurn();
    }
  };

  void TakeTurn(std::chrono::steady_clock::time_point deadline) {
    if (h_->has_turn) return;
    if (!h_->writer) h_->writer = WriterTurn::For(h_->file);
    if (!h_->writer->TakeUntil(deadline)) Fail(kDbError, u"database is locked");
    h_->has_turn = true;
  }

  void EndTurn() {
    if (!h_->has_turn) return;
    h_->has_turn = false;
    h_->writer->Give();
    if (h_->checkpoint_due) CheckpointLog();
  }

  // Copies the log into the file and starts it over. A plain checkpoint
  // copies only the pages no reader still needs and never starts the log
  // over while a reader uses it, which on a busy site is always: the log
  // then grows without end and every read searches it. So the copy (and
  // its wait for the disk) runs first beside the other writers, and then,
  // with the writer turn held, the pages committed meanwhile are copied
  // and the readers given a short while to move on to the file (new
  // readers start there); the next commit then writes the log from its
  // start. Runs with no transaction open; failing, it waits for a later
  // commit.
  void CheckpointLog() {
    h_->checkpoint_due = false;
    WriterTurn& turn = *h_->writer;
    if (!turn.StartCheckpoint()) return;
    // The copy moves the file's size and change time, which would make the
    // idle handles look as if someone else had written the file.
    FileState before;
    const bool stated = StatFile(h_->file.path, before);
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK &&
        turn.TakeUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) {
      sqlite3_busy_handler(db_, WaitForReaders, nullptr);
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
      sqlite3_busy_handler(db_, WaitForLock, nullptr);
      turn.Give();
    }
    FileState after;
    if (stated && StatFile(h_->file.path, after) && after.id == before.id) HandlePool::Instance().Advance(before, after);
    turn.EndCheckpoint();
  }

  void EndControl(Control which) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    const EndTurnOutsideTransaction turn{this};
    RunControl(which, deadline);
  }

  // A statement whose text carries its values (an insert of a visitor's
  // row, a read of one article) is kept once per shape, the values bound
  // at each run (its result never kept): the entry of
  // sql's shape, with its values in values; nullptr (values empty) for the
  // first of a shape or a shape that is not a statement.
  StatementCache::Entry* FindShape(TextView sql, std::vector<Literal>& values) {
    std::string shape;
    if (!ShapeOf(TranslateAccessSql(sql), shape, values)) return nullptr;
    const Text key = u"\x01" + FromUtf8(shape);  // no page text starts so
    StatementCache::Entry* e = h_->statements.Find(key);
    if (e == nullptr && h_->statements.SeenBefore(key)) {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db_, shape.data(), static_cast<int>(shape.size()), &raw, &tail) != SQLITE_OK ||
          raw == nullptr || !OnlyBlanksAndSemicolons(tail) || !OnlyTouchesRows(raw) ||
          sqlite3_bind_parameter_count(raw) != static_cast<int>(values.size())) {
        sqlite3_finalize(raw);
        raw = nullptr;  // kept as a shape that is run as written
      }
      e = h_->statements.Put(key, raw, false);
    }
    if (e == nullptr || e->stmt == nullptr) {
      values.clear();
      return nullptr;
    }
    return e;
  }

  // Translates and prepares sql; keeps it in the connection's cache, or in
  // *once (which the caller finalizes) when given.
  StatementCache::Entry* Prepare(TextView sql, std::chrono::steady_clock::time_point deadline,
                                 StatementCache::Entry* once) {
    const std::string text = TranslateAccessSql(sql);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    for (;;) {
      const int rc = sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &raw, &tail);
      if (rc == SQLITE_OK) break;
      if (!IsBusy(rc) || !WaitBeforeRetry(deadline)) Fail(kDbCommandError, Message(db_));
    }
    if (raw == nullptr) {
      Fail(kDbCommandError, u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
    }
    // One statement at a time, as Jet ran them.
    if (!OnlyBlanksAndSemicolons(tail)) {
      sqlite3_finalize(raw);
      Fail(kDbCommandError, u"Characters found after end of SQL statement.");
    }
    if (!OnlyTouchesRows(raw)) h_->reusable = false;
    if (once != nullptr) {
      once->stmt = raw;
      return once;  // reads_rows_only stays false: no result is kept for it
    }
    return h_->statements.Put(sql, raw, ReadsRowsOnly(sql, raw));
  }

  // The database's data version as this connection sees it now (it changes
  // whenever another connection commits); -1 when it cannot be read.
  int64_t DataVersion() {
    if (h_->data_version == nullptr &&
        sqlite3_prepare_v2(db_, "pragma data_version", -1, &h_->data_version, nullptr) != SQLITE_OK) {
      return -1;
    }
    int64_t v = -1;
    if (sqlite3_step(h_->data_version) == SQLITE_ROW) v = sqlite3_column_int64(h_->data_version, 0);
    sqlite3_reset(h_->data_version);
    return v;
  }

  // A transaction statement, kept prepared; one refused for a lock is
  // tried again (BEGIN and COMMIT change nothing when refused) until the
  // deadline.
  void RunControl(Control which, std::chrono::steady_clock::time_point deadline) {
    static const char* const kText[] = {"begin immediate", "commit", "rollback"};
    sqlite3_stmt*& stmt = h_->control[which];
    if (stmt == nullptr && sqlite3_prepare_v2(db_, kText[which], -1, &stmt, nullptr) != SQLITE_OK) {
      Fail(kDbError, Message(db_));
    }
    for (;;) {
      const int rc = sqlite3_step(stmt);
      const Text message = rc == SQLITE_DONE ? Text() : Message(db_);
      sqlite3_reset(stmt);
      if (rc == SQLITE_DONE) return;
      if (!IsBusy(rc) || !WaitBeforeRetry(deadline)) Fail(kDbError, message);
    }
  }

  std::unique_ptr<Handle> h_;
  sqlite3* db_;
  bool begin_pending_ = false;  // BeginTrans called, no statement run since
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
  sqlite3_busy_handler(db, WaitForLock, nullptr);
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

// How commits wait for the disk: in write-ahead-log mode NORMAL syncs the
// log only at checkpoints, so a commit survives the process dying but the
// last commits before a power cut may be lost (the file stays sound).
// ZELKOR_SQLITE_SYNCHRONOUS=FULL syncs every commit.
void UseSynchronousSetting(sqlite3* db) {
  const char* env = std::getenv("ZELKOR_SQLITE_SYNCHRONOUS");
  const bool full = env != nullptr && (std::string_view(env) == "FULL" || std::string_view(env) == "full");
  RunPlain(db, full ? "pragma synchronous=FULL" : "pragma synchronous=NORMAL");
}

std::atomic<int64_t> g_connections_opened{0};

}  // namespace

int64_t SqliteConnectionsOpened() { return g_connections_opened.load(); }

std::unique_ptr<DatabaseDriver> OpenSqliteDriver(TextView path) {
  const Text resolved = path.empty() ? Text() : ResolveCase(path);
  const std::string native = ToUtf8(resolved);
  FileState before;
  if (resolved.empty() || !FileExists(resolved) || !StatFile(native, before)) {
    Fail(kDbError, u"Could not find file '" + Text(path) + u"'.");
  }
  if (auto h = HandlePool::Instance().Take(before)) return std::make_unique<SqliteDriver>(std::move(h));
  Text message;
  auto h = std::make_unique<Handle>();
  h->db = OpenHandle(native, SQLITE_OPEN_READWRITE, message);
  if (h->db == nullptr) Fail(kDbError, u"Could not open file '" + Text(path) + u"': " + message);
  ++g_connections_opened;
  const int rc = CheckDatabase(h->db);
  if (rc != SQLITE_OK) {
    message = Message(h->db);
    h.reset();
    if (rc == SQLITE_NOTADB) Fail(kDbError, u"Unrecognized database format '" + Text(path) + u"'.");
    Fail(kDbError, u"Could not open file '" + Text(path) + u"': " + message);
  }
  UseWriteAheadLog(h->db);
  UseSynchronousSetting(h->db);
  sqlite3_wal_hook(h->db, NoteLogLength, h.get());
  // A file replaced while it was being opened may not be the one stated:
  // such a handle serves this page only.
  FileState after;
  h->file = before.id;
  h->reusable = StatFile(native, after) && after.id == before.id;
  return std::make_unique<SqliteDriver>(std::move(h));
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
