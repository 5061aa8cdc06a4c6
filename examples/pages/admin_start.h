// The start of the example's channel administration pages and the paging
// of their lists.
#pragma once

#include <memory>

#include "engine/cms_main.h"
#include "host/web_objects.h"

namespace zelkor::examples {

// Loader, admin start (a signed-in manager, else the sign-in page), no
// caching, the channel named by the query-string field `field` and the
// admin head, which stops a key the registry lacks or a manager without
// the channel's permission. The key is HTML-coded (the head's note shows
// it) and returned in nsort.
std::shared_ptr<CMS_Main> ChannelAdminStart(host::ScriptingContext& ctx, const char16_t* field, Text& nsort);

// A paged list of one table, newest first by its key column. Table, key
// and columns come from the site's own files, never from the request.
struct PagedList {
  Text table;
  Text key;
  Text columns;  // the select list, the key first
  Text url;      // the list's address; the page links add "page=N"
  int16_t rows;  // rows a page
  Text unit;     // the word the page bar counts in
};

// The rows of the page the query-string field "page" names (the first page
// when it is missing or out of range) as a data_table, "null" when the
// table is empty; the page bar with its links in bar.
Variant PagedRows(CMS_Main& cms, const PagedList& list, Text& bar);

}  // namespace zelkor::examples
