// The system error page: ends the request with a redirect or with the
// site's error template in place of everything written before.
#include "engine/cms_main.h"

namespace zelkor {

using namespace host;

namespace {

const char16_t kErrorLabel[] = u"Zelkor CMS System Error";

}  // namespace

void CMS_Main::sys_error(const Text& strer, uint8_t strt) {
  if (!response_) throw RequestEnded{};  // the page has ended already
  if (strt == 1) {
    response_->Clear();
    response_->Redirect(strer);
    OnEndPage();
    throw RequestEnded{};
  }
  Text page = file_get(root_dir + common_dir + u"template/error.tpl");
  page = tpl_disp(page, u"dir", root_dir);
  page = tpl_disp(page, u"err_info", strer);
  page = tpl_disp(page, u"web_name", web_name());
  page = tpl_disp(page, u"web_url", web_url());
  page = tpl_disp(page, u"now", time_now());
  response_->Clear();
  // The page stands for a failure: caches, crawlers and load balancers
  // must not take it for the page asked for.
  response_->Status(u"500 Internal Server Error");
  response_->Write(page + u"\r\n<!-- " + kErrorLabel + u"  Processed in " + CStr(Variant(time_exec())) + u" s, " +
                   NumText(query_count) + u" queries, " + NumText(cache_count()) + u" cache\r\n -->");
  OnEndPage();
  throw RequestEnded{};
}

}  // namespace zelkor
