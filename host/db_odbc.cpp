// The SQL Server kind (and plain ODBC connection strings) through the
// unixODBC driver manager.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "host/database.h"
#include "host/datetime.h"

namespace zelkor::host {

namespace {

// The casts between Text and ODBC buffers below, and the lengths counted in characters, rely on
// equal unit sizes.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC with 2-byte SQLWCHAR expected");

constexpr TextView kSource = u"ODBC";

// ODBC takes its input text through non-const pointers, so callers copy a view into a Text of
// their own first. The pointer holds only while that Text lives unchanged.
SQLWCHAR* W(Text& t) { return reinterpret_cast<SQLWCHAR*>(t.data()); }

// The first diagnostic record of handle as a ScriptError: statements that the
// server refuses (SQLSTATE class 42 or 37, ODBC 2 base-table states S0) get
// kDbCommandError, everything else kDbError.
[[noreturn]] void FailFrom(SQLSMALLINT type, SQLHANDLE handle, TextView secret, TextView fallback) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  Text text;
  Text sqlstate;
  if (handle != SQL_NULL_HANDLE &&
      SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length))) {
    // length reports the whole message even when the buffer cut it short, so it is capped at the
    // 1023 characters that fit before the terminator.
    text.assign(reinterpret_cast<const char16_t*>(message), static_cast<size_t>(length < 1023 ? length : 1023));
    sqlstate.assign(reinterpret_cast<const char16_t*>(state), 5);
  }
  if (text.empty()) text = Text(fallback);
  // Driver messages may quote parts of the connection string, so the secret is masked before the
  // text leaves in the exception.
  if (!secret.empty()) text = Replace(text, secret, u"***");
  const bool refused = StartsWith(sqlstate, u"42") || StartsWith(sqlstate, u"37") || StartsWith(sqlstate, u"S0");
  throw ScriptError(refused ? kDbCommandError : kDbError, std::move(text), Text(kSource));
}

// Owns one ODBC handle and frees it once, hence no copying. A failed allocation does not throw but
// leaves the null handle, so whoever creates one must test get() before using it.
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &h_))) h_ = SQL_NULL_HANDLE;
  }
  ~Handle() {
    if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SQLHANDLE get() const { return h_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE h_ = SQL_NULL_HANDLE;
};

enum class Fetch { kWhole, kDouble, kBit, kTimestamp, kTime, kText };

Fetch FetchOf(SQLSMALLINT type, SQLULEN size, SQLSMALLINT digits) {
  switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return Fetch::kWhole;
    case SQL_DECIMAL:
    // Eighteen digits always fit a signed 64-bit integer, nineteen may not: decimal(18,0) is read
    // as whole, decimal(19,0) and decimal(10,2) as double.
    case SQL_NUMERIC: return digits == 0 && size <= 18 ? Fetch::kWhole : Fetch::kDouble;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return Fetch::kDouble;
    case SQL_BIT: return Fetch::kBit;
    case SQL_DATETIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP: return Fetch::kTimestamp;
    case SQL_TYPE_TIME: return Fetch::kTime;
    default: return Fetch::kText;
  }
}

// One connection, opened by the constructor and closed by the destructor. Run gives each statement
// its own handle and reads the first result that has columns: ReadResult picks a Fetch per column,
// and Value turns each cell into a Variant by it. When the constructor throws, the destructor does
// not run, but the members already built still free their handles.
class OdbcDriver : public DatabaseDriver {
 public:
  OdbcDriver(TextView connection_string, TextView secret)
      : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE), secret_(secret) {
    if (env_.get() == SQL_NULL_HANDLE) Fail(u"The ODBC environment cannot be allocated.");
    // The version must be set before a connection handle is allocated from this environment.
    SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = std::make_unique<Handle>(SQL_HANDLE_DBC, env_.get());
    if (dbc_->get() == SQL_NULL_HANDLE) FailFrom(SQL_HANDLE_ENV, env_.get(), secret_, u"No connection handle.");
    // ADO's default connection timeout.
    SQLSetConnectAttrW(dbc_->get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    Text cs(connection_string);
    SQLWCHAR out[1024];
    SQLSMALLINT out_length = 0;
    // With SQL_DRIVER_NOPROMPT an incomplete connection string fails here instead of opening a
    // dialog.
    const SQLRETURN rc = SQLDriverConnectW(dbc_->get(), nullptr, W(cs), static_cast<SQLSMALLINT>(cs.size()), out,
                                           1024, &out_length, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) FailFrom(SQL_HANDLE_DBC, dbc_->get(), secret_, u"The connection failed.");
    connected_ = true;
  }

  ~OdbcDriver() override {
    // Runs before the members are destroyed, as a connection handle cannot be freed while still
    // connected.
    if (connected_) SQLDisconnect(dbc_->get());
  }

  void Run(TextView sql, FetchedResult& out) override {
    // Cleared first, so the early returns below leave an empty result and not the rows of an
    // earlier run.
    out = FetchedResult();
    Handle stmt(SQL_HANDLE_STMT, dbc_->get());
    if (stmt.get() == SQL_NULL_HANDLE) FailFrom(SQL_HANDLE_DBC, dbc_->get(), secret_, u"No statement handle.");
    Text text(sql);
    SQLRETURN rc = SQLExecDirectW(stmt.get(), W(text), static_cast<SQLINTEGER>(text.size()));
    if (rc == SQL_NO_DATA) return;  // a change that touched no row
    Check(rc, stmt.get());
    // Row counts of a procedure's statements come first: skip to the first
    // result with columns.
    for (;;) {
      SQLSMALLINT columns = 0;
      Check(SQLNumResultCols(stmt.get(), &columns), stmt.get());
      if (columns > 0) {
        ReadResult(stmt.get(), columns, out);
        break;
      }
      rc = SQLMoreResults(stmt.get());
      if (rc == SQL_NO_DATA) return;
      Check(rc, stmt.get());
    }
    // Leave the connection free for the next statement; a later error of
    // the batch still reaches the caller.
    while ((rc = SQLMoreResults(stmt.get())) != SQL_NO_DATA) Check(rc, stmt.get());
  }

 private:
  [[noreturn]] void Fail(TextView text) { throw ScriptError(kDbError, Text(text), Text(kSource)); }

  // SQL_SUCCESS_WITH_INFO passes as success, but SQL_NO_DATA does not, so callers for whom the end
  // of data is normal must test for it before calling this.
  void Check(SQLRETURN rc, SQLHSTMT stmt) {
    if (!SQL_SUCCEEDED(rc)) FailFrom(SQL_HANDLE_STMT, stmt, secret_, u"The statement failed.");
  }

  // Cells are stored flat, row after row: with three columns, the second row starts at cells[3]. A
  // result without rows still sets has_columns and the names.
  void ReadResult(SQLHSTMT stmt, SQLSMALLINT columns, FetchedResult& out) {
    out.has_columns = true;
    std::vector<Fetch> fetch;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[512];
      SQLSMALLINT name_length = 0;
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0;
      SQLSMALLINT nullable = 0;
      Check(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(c), name, 512, &name_length, &type, &size, &digits,
                            &nullable),
            stmt);
      out.names.emplace_back(reinterpret_cast<const char16_t*>(name),
                             static_cast<size_t>(name_length < 511 ? name_length : 511));
      fetch.push_back(FetchOf(type, size, digits));
    }
    for (;;) {
      const SQLRETURN rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA) break;
      Check(rc, stmt);
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        // Columns are read from left to right because many drivers allow SQLGetData only in that
        // order. ODBC counts them from 1, fetch from 0.
        out.cells.push_back(Value(stmt, static_cast<SQLUSMALLINT>(c), fetch[static_cast<size_t>(c - 1)]));
      }
    }
  }

  Variant Value(SQLHSTMT stmt, SQLUSMALLINT c, Fetch kind) {
    SQLLEN indicator = 0;
    switch (kind) {
      case Fetch::kWhole: {
        SQLBIGINT v = 0;
        Check(SQLGetData(stmt, c, SQL_C_SBIGINT, &v, sizeof v, &indicator), stmt);
        // A NULL is reported only through the indicator, so it is tested before v is used.
        if (indicator == SQL_NULL_DATA) return Variant::Null();
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      case Fetch::kDouble: {
        double v = 0;
        Check(SQLGetData(stmt, c, SQL_C_DOUBLE, &v, sizeof v, &indicator), stmt);
        if (indicator == SQL_NULL_DATA) return Variant::Null();
        return Variant(v);
      }
      case Fetch::kBit: {
        unsigned char v = 0;
        Check(SQLGetData(stmt, c, SQL_C_BIT, &v, sizeof v, &indicator), stmt);
        if (indicator == SQL_NULL_DATA) return Variant::Null();
        return Variant(v != 0);
      }
      case Fetch::kTimestamp: {
        SQL_TIMESTAMP_STRUCT t = {};
        Check(SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), stmt);
        if (indicator == SQL_NULL_DATA) return Variant::Null();
        // JoinDate takes the year literally, where DateSerial would turn year 50 into 1950. A year
        // before 100 is out of range and throws.
        double d = JoinDate(DateParts{t.year, t.month, t.day, t.hour, t.minute, t.second});
        // The fraction is in billionths of a second, so 500000000 adds half a second. Below zero a
        // later time is a smaller number, so adding would move the time backwards; those dates
        // keep whole seconds.
        if (d >= 0) d += static_cast<double>(t.fraction) / 1e9 / 86400.0;
        return Variant::Date(d);
      }
      case Fetch::kTime: {
        SQL_TIME_STRUCT t = {};
        Check(SQLGetData(stmt, c, SQL_C_TYPE_TIME, &t, sizeof t, &indicator), stmt);
        if (indicator == SQL_NULL_DATA) return Variant::Null();
        // A time alone becomes a fraction of day 0: 06:00:00 is 0.25.
        return Variant::Date(TimeSerial(t.hour, t.minute, t.second));
      }
      case Fetch::kText: break;
    }
    // Text in chunks until the driver has given all of it.
    Text value;
    SQLWCHAR buffer[1024];
    for (;;) {
      const SQLRETURN rc = SQLGetData(stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) break;
      Check(rc, stmt);
      if (indicator == SQL_NULL_DATA) return Variant::Null();
      const SQLLEN room = static_cast<SQLLEN>(sizeof buffer - sizeof(SQLWCHAR));
      // The indicator gives the bytes that were left before this call, not those copied. For 3000
      // characters it reads 6000, 3954 and 1908, and with room for 2046 the chunks are 2046, 2046
      // and 1908 bytes.
      const SQLLEN bytes = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
      value.append(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(bytes) / sizeof(SQLWCHAR));
      if (rc == SQL_SUCCESS || (indicator != SQL_NO_TOTAL && indicator <= room)) break;
    }
    return Variant(std::move(value));
  }

  // Declared before dbc_ so that it is destroyed after it: the connection handle must go before
  // its environment.
  Handle env_;
  std::unique_ptr<Handle> dbc_;
  Text secret_;
  bool connected_ = false;
};

}  // namespace

// Connects before it returns, so a refused connection surfaces here as a ScriptError and not as a
// null pointer.
std::unique_ptr<DatabaseDriver> OpenOdbcDriver(TextView odbc_connection_string, TextView secret) {
  return std::make_unique<OdbcDriver>(odbc_connection_string, secret);
}

}  // namespace zelkor::host
