// The start of the example's channel administration pages.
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

}  // namespace zelkor::examples
