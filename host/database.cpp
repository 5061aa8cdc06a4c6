/*
 * Turns an ADO-style connection string into an open backend driver, sends statements to it and
 * walks a cursor over the fetched rows. Connection::Open parses the string into key/value pairs,
 * picks SQLite or ODBC by provider and keeps the driver, whose presence is what "open" means.
 * Execute and Recordset::Open both go through Connection::Run, which tells the process-wide
 * statement observer first, and then move the result into a Recordset. From there a recordset
 * needs no connection: its row index moves only forward until the rows are replaced or closed.
 * Failures found here leave through Fail as a ScriptError.
 */
#include "host/database.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace zelkor::host {

namespace {

// Because this never returns, callers use it as a guard and go straight on to code that relies on
// the checked condition. A number without a case still throws under that number, with the general
// text.
[[noreturn]] void Fail(int32_t number, TextView source) {
  Text text;
  switch (number) {
    case kDbBadArguments:
      text = u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
      break;
    case kDbNoCurrentRecord:
      text =
          u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
          u"current record.";
      break;
    case kDbItemNotFound:
      text = u"Item cannot be found in the collection corresponding to the requested name or ordinal.";
      break;
    case kDbObjectClosed: text = u"Operation is not allowed when the object is closed."; break;
    case kDbObjectOpen: text = u"Operation is not allowed when the object is open."; break;
    case kDbProviderNotFound: text = u"Provider cannot be found. It may not be properly installed."; break;
    case kDbConnectionClosed:
      text = u"The connection cannot be used to perform this operation. It is either closed or invalid in this "
             u"context.";
      break;
    default: text = u"Unspecified error"; break;
  }
  throw ScriptError(number, std::move(text), Text(source));
}

// Lets Connection::Run skip the mutex while no observer is set. The function object itself is read
// and replaced only under observer_mu, and it is never freed, so it outlives static destruction.
std::atomic<bool> observed{false};
std::mutex observer_mu;
std::function<void(TextView)>& Observer() {
  static auto* observer = new std::function<void(TextView)>();
  return *observer;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The value of key in pairs (the last one given wins, as with OLE DB), or
// nullptr.
const Text* Find(const std::vector<std::pair<Text, Text>>& pairs, TextView key) {
  const Text* found = nullptr;
  for (const auto& [k, v] : pairs) {
    if (k == key) found = &v;
  }
  return found;
}

// The order of keys gives no priority: the last matching pair in the string wins. "server=a;data
// source=b" gives b even if server is listed first. The result points into pairs, so it holds only
// while pairs is unchanged.
const Text* FindAny(const std::vector<std::pair<Text, Text>>& pairs, std::initializer_list<TextView> keys) {
  const Text* found = nullptr;
  for (const auto& [k, v] : pairs) {
    for (TextView key : keys) {
      if (k == key) found = &v;
    }
  }
  return found;
}

bool IsPasswordKey(TextView key) { return key == u"password" || key == u"pwd"; }

// An ODBC attribute value, in braces when it could be misread.
Text OdbcValue(TextView v) {
  // An empty value counts as not plain and is written as {}. Inside braces only the closing brace
  // needs doubling, so p;} becomes {p;}}}, which ScanPart reads back as p;}.
  bool plain = !v.empty() && !IsBlank(v.front()) && !IsBlank(v.back());
  for (char16_t c : v) {
    if (c == u';' || c == u'{' || c == u'}' || c == u'=') plain = false;
  }
  if (plain) return Text(v);
  Text out = u"{";
  for (char16_t c : v) {
    out += c;
    if (c == u'}') out += u'}';
  }
  out += u'}';
  return out;
}

// Values are quoted again here because parsing took their quotes off; a password holding ";" would
// otherwise split into two parts.
Text OdbcStringOf(const std::vector<std::pair<Text, Text>>& pairs) {
  Text out;
  for (const auto& [k, v] : pairs) {
    out += k;
    out += u'=';
    out += OdbcValue(v);
    out += u';';
  }
  return out;
}

Text OdbcDriverName() {
  // Read again at each call; a variable that is set but empty counts as unset.
  const char* env = std::getenv("ZELKOR_ODBC_DRIVER");
  if (env != nullptr && *env != '\0') return FromUtf8(env);
  return u"FreeTDS";
}

// One "key=value" part of a connection string, starting at begin.
struct Part {
  size_t key_begin = 0, key_end = 0;  // key_end == npos: a part without "="
  size_t value_begin = 0;             // first character after "="
  size_t end = 0;                     // the ";" that ends the part, or the end
  Text value;                         // trimmed and unquoted
};

// Shared by parsing and masking, so both agree on where a value ends. In "a=1;b", begin 0 gives
// key_end 1, value_begin 2 and end 3; begin 4 gives a part without "=" and end 5. The end is never
// before begin, so callers that go on at end + 1 always advance.
Part ScanPart(TextView s, size_t begin) {
  Part p;
  p.key_begin = begin;
  size_t k = begin;
  while (k < s.size() && s[k] != u'=' && s[k] != u';') ++k;
  if (k >= s.size() || s[k] == u';') {
    p.key_end = Text::npos;
    p.end = k;
    return p;
  }
  p.key_end = k;
  p.value_begin = k + 1;
  size_t j = k + 1;
  while (j < s.size() && IsBlank(s[j])) ++j;
  if (j < s.size() && (s[j] == u'"' || s[j] == u'\'' || s[j] == u'{')) {
    // Only a brace closes with a different character. Until the close, ";" and blanks belong to
    // the value and are kept; with no closing quote the value runs to the end of the string.
    const char16_t close = s[j] == u'{' ? u'}' : s[j];
    ++j;
    while (j < s.size()) {
      if (s[j] == close) {
        // Two closing characters in a row stand for one literal character: 'it''s' gives it's, and
        // {a}}b} gives a}b.
        if (j + 1 < s.size() && s[j + 1] == close) {
          p.value += close;
          j += 2;
          continue;
        }
        ++j;
        break;
      }
      p.value += s[j++];
    }
    while (j < s.size() && s[j] != u';') ++j;  // anything after the closing quote is dropped
  } else {
    size_t e = j;
    while (e < s.size() && s[e] != u';') ++e;
    p.value = Text(TrimWhite(s.substr(j, e - j)));
    j = e;
  }
  p.end = j;
  return p;
}

}  // namespace

std::vector<std::pair<Text, Text>> ParseConnectionString(TextView s) {
  std::vector<std::pair<Text, Text>> pairs;
  for (size_t i = 0; i < s.size();) {
    Part p = ScanPart(s, i);
    if (p.key_end != Text::npos) {
      Text key = LCase(TrimWhite(s.substr(p.key_begin, p.key_end - p.key_begin)));
      if (!key.empty()) pairs.emplace_back(std::move(key), std::move(p.value));
    }
    i = p.end + 1;
  }
  return pairs;
}

Text SqlServerOdbcString(TextView ado_connection_string, TextView driver) {
  const auto pairs = ParseConnectionString(ado_connection_string);
  std::vector<std::pair<Text, Text>> odbc;
  odbc.emplace_back(u"Driver", Text(driver));
  if (const Text* server = FindAny(pairs, {u"data source", u"server", u"address", u"addr", u"network address"})) {
    Text host = *server;
    Text port;
    // Split before the local names are tested, so "(local),1433" gives Server=localhost and
    // Port=1433, and ",1433" does the same through its empty host.
    const size_t comma = host.find(u',');
    if (comma != Text::npos) {
      port = Text(TrimWhite(TextView(host).substr(comma + 1)));
      host = Text(TrimWhite(TextView(host).substr(0, comma)));
    }
    if (EqualsNoCase(host, u"(local)") || host == u"." || host.empty()) host = u"localhost";
    odbc.emplace_back(u"Server", host);
    if (!port.empty()) odbc.emplace_back(u"Port", port);
  }
  if (const Text* db = FindAny(pairs, {u"initial catalog", u"database"})) odbc.emplace_back(u"Database", *db);
  if (const Text* uid = FindAny(pairs, {u"user id", u"uid"})) odbc.emplace_back(u"UID", *uid);
  if (const Text* pwd = FindAny(pairs, {u"password", u"pwd"})) odbc.emplace_back(u"PWD", *pwd);
  Text out;
  for (const auto& [k, v] : odbc) {
    out += k;
    out += u'=';
    // The driver name always goes in braces, as ODBC writes it.
    out += k == u"Driver" ? u"{" + Replace(v, u"}", u"}}") + u"}" : OdbcValue(v);
    out += u';';
  }
  return out;
}

Text MaskConnectionString(TextView s) {
  Text out;
  for (size_t i = 0; i < s.size();) {
    const Part p = ScanPart(s, i);
    // The whole raw value is replaced, quotes included, while the key keeps its spelling:
    // pwd="a;b";uid=u becomes pwd=***;uid=u. Cutting at the first ";" would leave b" in the
    // output.
    if (p.key_end != Text::npos && IsPasswordKey(LCase(TrimWhite(s.substr(p.key_begin, p.key_end - p.key_begin))))) {
      out.append(s.substr(i, p.value_begin - i));
      out += u"***";
    } else {
      out.append(s.substr(i, p.end - i));
    }
    // Written only when the input had it, so a string without a final ";" does not gain one.
    if (p.end < s.size()) out += u';';
    i = p.end + 1;
  }
  return out;
}

// --- DatabaseDriver ---

void DatabaseDriver::Begin() {
  FetchedResult ignored;
  Run(u"BEGIN TRANSACTION", ignored);
}

void DatabaseDriver::Commit() {
  FetchedResult ignored;
  Run(u"COMMIT TRANSACTION", ignored);
}

void DatabaseDriver::Rollback() {
  FetchedResult ignored;
  Run(u"ROLLBACK TRANSACTION", ignored);
}

void SetStatementObserver(std::function<void(TextView)> observer) {
  std::lock_guard lock(observer_mu);
  // Taken before the move, after which the argument no longer tells whether a function was given.
  observed = static_cast<bool>(observer);
  Observer() = std::move(observer);
}

// --- Connection ---

Connection::~Connection() = default;

// driver_ is assigned only once a backend has opened, so a failed attempt leaves the connection
// closed and Open can be called again.
void Connection::Open(TextView connection_string) {
  if (driver_ != nullptr) Fail(kDbObjectOpen, u"ADODB.Connection");
  // A blank string has no provider and would otherwise go to the ODBC default.
  if (TrimWhite(connection_string).empty()) {
    throw ScriptError(kDbError, u"The connection string is empty.", u"ADODB.Connection");
  }
  auto pairs = ParseConnectionString(connection_string);
  const Text* provider = Find(pairs, u"provider");
  const Text kind = provider == nullptr ? Text(u"msdasql") : LCase(*provider);
  if (kind == u"microsoft.jet.oledb.4.0") {
    const Text* source = Find(pairs, u"data source");
    driver_ = OpenSqliteDriver(source == nullptr ? Text() : *source);
  } else if (kind == u"sqloledb") {
    const Text* pwd = FindAny(pairs, {u"password", u"pwd"});
    driver_ = OpenOdbcDriver(SqlServerOdbcString(connection_string, OdbcDriverName()), pwd ? *pwd : Text());
  } else if (kind == u"msdasql") {
    const Text* pwd = FindAny(pairs, {u"password", u"pwd"});
    if (provider == nullptr) {
      driver_ = OpenOdbcDriver(connection_string, pwd ? *pwd : Text());
    } else {
      std::erase_if(pairs, [](const auto& p) { return p.first == u"provider"; });
      driver_ = OpenOdbcDriver(OdbcStringOf(pairs), pwd ? *pwd : Text());
    }
  } else {
    Fail(kDbProviderNotFound, u"ADODB.Connection");
  }
}

void Connection::Run(TextView sql, FetchedResult& out) {
  if (driver_ == nullptr) Fail(kDbConnectionClosed, u"ADODB.Connection");
  if (observed.load(std::memory_order_relaxed)) {
    // The flag is only a hint, so the function is tested again under the lock. The lock is held
    // during the call: an observer must not run a statement through a Connection or set another
    // observer, as this mutex cannot be locked twice by one thread.
    std::lock_guard lock(observer_mu);
    if (Observer()) Observer()(sql);
  }
  driver_->Run(sql, out);
}

void Connection::BeginTrans() {
  if (driver_ == nullptr) Fail(kDbConnectionClosed, u"ADODB.Connection");
  // Goes to the driver directly, not through Connection::Run, so the observer is not told of
  // transaction calls.
  driver_->Begin();
}

void Connection::CommitTrans() {
  if (driver_ == nullptr) Fail(kDbConnectionClosed, u"ADODB.Connection");
  driver_->Commit();
}

void Connection::RollbackTrans() {
  if (driver_ == nullptr) Fail(kDbConnectionClosed, u"ADODB.Connection");
  driver_->Rollback();
}

std::shared_ptr<Recordset> Connection::Execute(TextView sql) {
  FetchedResult result;
  Run(sql, result);
  auto rs = std::make_shared<Recordset>();
  if (result.has_columns) rs->Assign(std::move(result));
  return rs;
}

void Connection::Close() { driver_.reset(); }

// --- Recordset ---

void Recordset::Open(TextView sql, const std::shared_ptr<Connection>& connection, int32_t cursor_type,
                     int32_t lock_type) {
  if (open_) Fail(kDbObjectOpen, u"ADODB.Recordset");
  if (cursor_type < -1 || cursor_type > kOpenStatic || lock_type < -1 || lock_type > kLockBatchOptimistic) {
    Fail(kDbBadArguments, u"ADODB.Recordset");
  }
  if (connection == nullptr || !connection->is_open()) Fail(kDbConnectionClosed, u"ADODB.Recordset");
  FetchedResult result;
  connection->Run(sql, result);
  // Without columns nothing is assigned: the recordset stays closed and the requested cursor and
  // lock types are not stored.
  if (result.has_columns) Assign(std::move(result), cursor_type, lock_type);
}

// Replaces whatever was held, without checking for an open recordset. The lower-case names must
// stay in step with result_.names, since field_index returns positions in one for use in the
// other.
void Recordset::Assign(FetchedResult&& result, int32_t cursor_type, int32_t lock_type) {
  result_ = std::move(result);
  lower_names_.clear();
  lower_names_.reserve(result_.names.size());
  for (const Text& n : result_.names) lower_names_.push_back(LCase(n));
  cursor_type_ = cursor_type;
  lock_type_ = lock_type;
  row_ = 0;
  rows_ = result_.rows();
  open_ = true;
}

void Recordset::Close() {
  open_ = false;
  result_ = FetchedResult();
  lower_names_.clear();
  row_ = rows_ = 0;
}

void Recordset::CheckOpen() const {
  if (!open_) Fail(kDbObjectClosed, u"ADODB.Recordset");
}

void Recordset::CheckCurrent() const {
  // Comes first because a closed recordset has row_ and rows_ both 0 and would otherwise be
  // reported as being at its end.
  CheckOpen();
  if (row_ >= rows_) Fail(kDbNoCurrentRecord, u"ADODB.Recordset");
}

bool Recordset::eof() const {
  CheckOpen();
  return row_ >= rows_;
}

void Recordset::MoveNext() {
  CheckCurrent();
  ++row_;
}

int32_t Recordset::field_count() const {
  CheckOpen();
  return static_cast<int32_t>(result_.names.size());
}

const Text& Recordset::field_name(int32_t index) const {
  CheckOpen();
  if (index < 0 || static_cast<size_t>(index) >= result_.names.size()) Fail(kDbItemNotFound, u"ADODB.Recordset");
  return result_.names[static_cast<size_t>(index)];
}

// Compares character by character without making a lower-case copy of name; the equal lengths keep
// name[j] in range. When two columns share a name, the first is found.
int32_t Recordset::field_index(TextView name) const {
  CheckOpen();
  for (size_t i = 0; i < lower_names_.size(); ++i) {
    const Text& n = lower_names_[i];
    if (n.size() != name.size()) continue;
    size_t j = 0;
    while (j < n.size() && n[j] == LowerChar(name[j])) ++j;
    if (j == n.size()) return static_cast<int32_t>(i);
  }
  return -1;
}

const Variant& Recordset::field(int32_t index) const {
  CheckOpen();
  if (index < 0 || static_cast<size_t>(index) >= result_.names.size()) Fail(kDbItemNotFound, u"ADODB.Recordset");
  // Checked after the index, so at the end an unknown field still reports the missing item rather
  // than the missing record.
  CheckCurrent();
  // With 3 columns, field 1 of row 2 is cell 2 * 3 + 1 = 7. The reference points into the held
  // result and does not outlast Close or Assign.
  return result_.cells[row_ * result_.names.size() + static_cast<size_t>(index)];
}

const Variant& Recordset::field(TextView name) const {
  const int32_t index = field_index(name);
  if (index < 0) Fail(kDbItemNotFound, u"ADODB.Recordset");
  return field(index);
}

Variant Recordset::GetRows() {
  CheckCurrent();
  const size_t columns = result_.names.size();
  const size_t count = rows_ - row_;
  // The bounds passed are highest indexes: 3 columns with 2 records left give (2, 1). CheckCurrent
  // has ensured at least one record, and records exist only where there are columns, so neither
  // bound is negative.
  Variant rows = Variant::Array2(static_cast<int32_t>(columns) - 1, static_cast<int32_t>(count) - 1);
  for (size_t r = 0; r < count; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      rows(static_cast<int32_t>(c), static_cast<int32_t>(r)) = std::move(result_.cells[(row_ + r) * columns + c]);
    }
  }
  // The moved-from cells are out of reach: the recordset stays at its end.
  row_ = rows_;
  return rows;
}

}  // namespace zelkor::host
