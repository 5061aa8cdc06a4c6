// The Access (Jet) SQL dialect on SQLite.
//
// The engine and the sites write their statements for Access. The SQLite
// backend translates each one before it prepares it, token by token (string
// literals, identifiers, brackets, date literals):
//
//   select top 5 a from t order by a     -> select a from t order by a limit 5
//   ... where id in (select top 3 id ...) -> the limit goes on the inner select
//   [user]                               -> "user"
//   "text"                               -> 'text' (Jet reads it as a literal)
//   #2006-03-05 9:05#, #3/5/2006#        -> '2006-3-5 9:5:0', '2006-3-5'
//   a--5                                 -> a- -5 (Jet has no comments)
//
// and registers on the connection what Jet had built in:
//
//   now()                   the host clock's now (host::Now()) as a date text
//   datediff(i, d1, d2)     host::DateDiff over two date texts or numbers
//   COLLATE ZDATE           compares date texts by their value, so that
//                           "2006-10-1" sorts after "2006-9-30"; texts that
//                           are no dates sort after all dates, without case
//
// Text compares without letter case come from the schema: its text columns
// are declared COLLATE NOCASE.
#pragma once

#include <string>

#include "host/text.h"

struct sqlite3;

namespace zelkor::host {

// The SQLite form (UTF-8) of an Access statement. Throws
// ScriptError(kDbCommandError) for an unterminated literal, bracket or date
// literal, a date literal that is no date, and TOP ... PERCENT.
std::string TranslateAccessSql(TextView sql);

// Registers now(), datediff() and the ZDATE collation on db. Returns the
// SQLite result code (SQLITE_OK on success).
int RegisterAccessDialect(sqlite3* db);

}  // namespace zelkor::host
