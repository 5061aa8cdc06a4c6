/*
 * Checks the visitor's interval before the address's bound, so a post refused by the first never
 * reaches TakePost, which counts it.
 */
#include "examples/pages/posting.h"

namespace zelkor::examples {

Text PostingRefusal(host::ScriptingContext& ctx, CMS_Main& cms) {
  if (!cms.put_space()) {
    return u"You posted a moment ago. Please wait " + host::NumText(cms.put_space_num()) +
           u" seconds, then send again.";
  }
  if (!ctx.TakePost()) return u"Too many posts came from your address in the last hour. Please try again later.";
  return Text();
}

}  // namespace zelkor::examples
