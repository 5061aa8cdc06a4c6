// The checks a posting page makes before it stores a good post: the site's
// posting interval for this visitor (CMS_Main::put_space, number 4 of
// setting "10") and the host's bound on posts from one client address
// (ScriptingContext::TakePost), which holds when the visitor drops the
// session or cookie that carries the interval mark.
//
//   const Text why = examples::PostingRefusal(ctx, *cms);
//   if (!why.empty()) errors->add(why);  // the form is shown again, filled in
#pragma once

#include "engine/cms_main.h"
#include "host/web_objects.h"

namespace zelkor::examples {

// "" when the post may be stored now; otherwise the reason to show (plain
// text). A post that passes is counted against the address.
Text PostingRefusal(host::ScriptingContext& ctx, CMS_Main& cms);

}  // namespace zelkor::examples
