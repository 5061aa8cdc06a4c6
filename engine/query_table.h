// The engine's own statements: the built-in named query table.
//
// Every statement the engine sends about members, the online list, the
// statistics row, mail, notes, uploads, categories, forum boards, file
// servers, events and managers is looked up here by key. Each row holds the
// Access form and the SQL Server form (mostly a stored procedure call); an
// empty SQL Server form means the key has none there. Placeholders are "@"
// and a name: inside single quotes they take escaped text, bare they take
// numbers.
//
//   for (const QueryRow& row : BuiltinQueryTable()) {
//     if (row.key == u"user_query.username") { /* row.access, row.sqlserver */ }
//   }
#pragma once

#include <vector>

#include "host/text.h"

namespace zelkor {

struct QueryRow {
  TextView key;
  TextView access;
  TextView sqlserver;
};

// The 46 built-in rows in their fixed order (the first is "config").
const std::vector<QueryRow>& BuiltinQueryTable();

}  // namespace zelkor
