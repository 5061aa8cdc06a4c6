// Database access: a connection and the recordsets it gives.
//
// A Connection opens by an ADO connection string and picks its backend by
// the string's provider:
//
//   "Provider=Microsoft.Jet.Oledb.4.0;Data Source=/srv/site/db.db"
//       the Access kind: the data source is an existing SQLite file, and
//       statements are written in the Access dialect (sql_dialect.h);
//   "provider=sqloledb;data source=host;initial catalog=db;user id=u;password=p"
//       (or the loader's "server=", "database=", "uid=", "pwd=" keys)
//       the SQL Server kind over ODBC, with the driver that the environment
//       variable ZELKOR_ODBC_DRIVER names ("FreeTDS" when unset);
//   no provider (or "Provider=MSDASQL"): the rest is an ODBC connection
//       string handed to the driver manager as it stands, as ADO's default
//       provider did ("Driver=SQLite3;Database=/tmp/x.db").
//
// Every result is fetched whole when it is opened, so one connection serves
// further statements while a recordset is being read. The SQL Server kind
// runs stored procedures ("exec name args") as statements and skips the row
// counts in front of a procedure's first result.
//
// ODBC statements go through the wide (UTF-16) entry points. For a driver
// that has only the narrow ones (the SQLite ODBC driver), the driver manager
// converts the statement to the process's locale code set, so non-ASCII text
// in such a statement needs a UTF-8 locale; values read back are not
// affected. FreeTDS has the wide entry points.
//
//   auto conn = std::make_shared<host::Connection>();
//   conn->Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=/srv/db.db");
//   conn->Execute(u"update db_user set u_lock=0 where userid=1");
//   host::Recordset rs;
//   rs.Open(u"select top 5 userid, username from db_user", conn);
//   while (!rs.eof()) {
//     Text name = host::CStr(rs.field(u"UserName"));   // names without case
//     rs.MoveNext();
//   }
//
// Values come back as Variants of their natural kind: Long for whole
// numbers that fit (Double otherwise), Double, String, Date (SQLite columns
// declared DATE/DATETIME/TIME holding a date text; ODBC date and time
// columns), Boolean (SQLite columns declared BIT/BOOLEAN; ODBC bit columns)
// and Null.
//
// Errors throw ScriptError with ADO-like numbers (the k* constants below)
// and the text of the layer that reported it, the driver's message for
// statement errors. No error text and nothing logged holds the password of a
// connection string.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/text.h"
#include "host/variant.h"

namespace zelkor::host {

// Error numbers, as ADO reported them to scripts.
enum DatabaseError : int32_t {
  kDbError = -2147467259,             // 0x80004005: open failures, constraint and run-time errors
  kDbCommandError = -2147217900,      // 0x80040E14: the statement was refused (syntax, unknown names)
  kDbBadArguments = -2146825287,      // 3001: arguments out of range
  kDbNoCurrentRecord = -2146825267,   // 3021: BOF or EOF
  kDbItemNotFound = -2146825023,      // 3265: no field of that name or position
  kDbObjectClosed = -2146824584,      // 3704: the object is closed
  kDbObjectOpen = -2146824583,        // 3705: the object is already open
  kDbProviderNotFound = -2146824582,  // 3706: unknown provider
  kDbConnectionClosed = -2146824579,  // 3709: the connection is closed
};

// Cursor and lock types, numbered as ADO numbers them (-1 unspecified).
enum CursorType : int32_t { kOpenForwardOnly = 0, kOpenKeyset = 1, kOpenDynamic = 2, kOpenStatic = 3 };
enum LockType : int32_t { kLockReadOnly = 1, kLockPessimistic = 2, kLockOptimistic = 3, kLockBatchOptimistic = 4 };

// One statement's first result, fetched whole: column names as the database
// reports them and the cells row after row.
struct FetchedResult {
  bool has_columns = false;  // false for a statement that returns no rows
  std::vector<Text> names;
  std::vector<Variant> cells;  // row-major, names.size() cells a row
  size_t rows() const { return names.empty() ? 0 : cells.size() / names.size(); }
};

// A backend: one open database session.
class DatabaseDriver {
 public:
  virtual ~DatabaseDriver() = default;
  // Runs one statement and replaces out with its first result. Throws
  // ScriptError (kDbCommandError or kDbError with the driver's message).
  virtual void Run(TextView sql, FetchedResult& out) = 0;
  // Starts, ends or abandons an explicit transaction; the statements run in
  // between count as one change. The default sends the standard statements
  // (BEGIN, COMMIT and ROLLBACK TRANSACTION) through Run.
  virtual void Begin();
  virtual void Commit();
  virtual void Rollback();
};

// Opens the SQLite file at path (which must exist and be a database) with
// the Access dialect, the ZDATE collation and the now() and datediff()
// functions, and puts the file in write-ahead-log mode where its folder
// and file system allow it. Throws ScriptError(kDbError) naming the file
// otherwise: "Unrecognized database format" for a file that is none,
// "Could not open file" with SQLite's message when it cannot be read (a
// lock held past the time-out below included).
//
// Connections of several pages share the file: a statement that meets
// another connection's lock waits for it up to 10 seconds; a statement
// outside an explicit transaction that SQLite refuses at once for a lock
// (a read that would become a write, a stale snapshot) is run again from
// the start within that time. A statement that still cannot run throws
// ScriptError(kDbError, "database is locked"); outside a transaction it
// has changed nothing.
std::unique_ptr<DatabaseDriver> OpenSqliteDriver(TextView path);

// How many SQLite connections this process has opened so far (a pooled one
// taken again is not counted). For tests of the pool.
int64_t SqliteConnectionsOpened();

// Connects through the ODBC driver manager with an ODBC connection string.
// secret, when not empty, is masked wherever it would appear in an error
// text. Throws ScriptError(kDbError) with the driver's message.
std::unique_ptr<DatabaseDriver> OpenOdbcDriver(TextView odbc_connection_string, TextView secret);

// Creates a new SQLite database at path (an existing file there is an
// error) and runs script in it (plain SQLite statements separated by ";",
// in one transaction that holds the write lock from its start), in
// write-ahead-log mode, with the collations and functions of OpenSqliteDriver,
// so that schemas can name ZDATE. For the tools that build a site's
// database; the file is removed again when the script fails. Throws
// ScriptError(kDbError) with SQLite's message.
void CreateSqliteDatabase(TextView path, std::string_view utf8_script);

// The key/value pairs of an ADO or ODBC connection string, keys trimmed and
// in lower case, values trimmed and unquoted ("..." or '...' with doubled
// quotes, {...} with "}}"), in their order. Parts without "=" are skipped.
std::vector<std::pair<Text, Text>> ParseConnectionString(TextView s);

// The ODBC connection string for an ADO SQL Server string (provider
// sqloledb): Driver=driver (in braces), Server (the data source or server
// key; "(local)" and "." become localhost; "host,port" gives Port), Database
// (initial catalog or database), UID (user id or uid) and PWD (password or
// pwd), each only when given.
Text SqlServerOdbcString(TextView ado_connection_string, TextView driver);

// The connection string with the values of its password keys ("password",
// "pwd") replaced by "***", for logs and messages.
Text MaskConnectionString(TextView s);

class Recordset;

// Calls observer with the text of every statement that a Connection runs
// from now on, as the caller gave it, on the caller's thread; an empty
// function stops. For tests that check what pages ask of the database.
void SetStatementObserver(std::function<void(TextView)> observer);

// A database connection. Not shared between threads while in use.
class Connection : public Object {
 public:
  Connection() = default;
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the connection (see the top of this file for the kinds). Throws
  // ScriptError: kDbObjectOpen when already open, kDbProviderNotFound for an
  // unknown provider, kDbError when the database cannot be opened.
  void Open(TextView connection_string);

  // Runs one statement. Returns an open recordset over its rows when it
  // returns rows, otherwise a closed recordset. Throws ScriptError:
  // kDbConnectionClosed when not open, the statement's error otherwise.
  std::shared_ptr<Recordset> Execute(TextView sql);

  // Runs one statement into out (the recordsets' way in; see Execute).
  void Run(TextView sql, FetchedResult& out);

  // An explicit transaction, as ADO's methods of these names: the
  // statements between BeginTrans and CommitTrans are kept all or none
  // (RollbackTrans, or a Close before the commit, drops them). On the
  // Access kind BeginTrans takes the database's write lock at once, waiting
  // for other writers as a statement does, so that no statement inside has
  // to wait for it half-way. Throws ScriptError: kDbConnectionClosed when
  // not open, the database's error otherwise.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // Closes the connection; closing a closed one does nothing. Recordsets
  // already opened keep their rows.
  void Close();

  bool is_open() const { return driver_ != nullptr; }

 private:
  std::unique_ptr<DatabaseDriver> driver_;
};

// The rows of one statement, fetched whole when opened, with a current
// record that moves forward.
class Recordset : public Object {
 public:
  Recordset() = default;

  // Runs sql on an open connection and holds its rows; the current record is
  // the first (eof() at once when there is none). Cursor and lock types are
  // kept as given (every result is a static snapshot). Throws ScriptError:
  // kDbObjectOpen when open already, kDbBadArguments for types outside ADO's
  // numbers, kDbConnectionClosed for a missing or closed connection, the
  // statement's error otherwise; a statement that returns no rows leaves the
  // recordset closed.
  void Open(TextView sql, const std::shared_ptr<Connection>& connection, int32_t cursor_type = kOpenForwardOnly,
            int32_t lock_type = kLockReadOnly);

  // Takes a fetched result (the Connection's way in).
  void Assign(FetchedResult&& result, int32_t cursor_type = kOpenForwardOnly, int32_t lock_type = kLockReadOnly);

  // Drops the rows; closing a closed recordset does nothing.
  void Close();

  bool is_open() const { return open_; }
  int32_t cursor_type() const { return cursor_type_; }
  int32_t lock_type() const { return lock_type_; }

  // True when there is no current record (also before the first for an
  // empty result). kDbObjectClosed when closed, as for every member below.
  bool eof() const;
  // Moves to the next record. kDbNoCurrentRecord at the end.
  void MoveNext();

  int32_t field_count() const;
  // Name of field index as the database reported it. kDbItemNotFound for an
  // index out of range.
  const Text& field_name(int32_t index) const;
  // The current record's value by position or by name (letter case does not
  // count). kDbItemNotFound for an unknown field, kDbNoCurrentRecord at
  // the end.
  const Variant& field(int32_t index) const;
  const Variant& field(TextView name) const;
  // Position of a field by name without case, -1 when absent.
  int32_t field_index(TextView name) const;

  // The records from the current one to the end as a two-dimensional array
  // indexed (field, record), as ADO's GetRows gives them, and moves to the
  // end. kDbNoCurrentRecord when there is no current record.
  Variant GetRows();

 private:
  void CheckOpen() const;
  void CheckCurrent() const;

  bool open_ = false;
  int32_t cursor_type_ = kOpenForwardOnly;
  int32_t lock_type_ = kLockReadOnly;
  FetchedResult result_;
  std::vector<Text> lower_names_;
  size_t row_ = 0;
  size_t rows_ = 0;
};

}  // namespace zelkor::host
