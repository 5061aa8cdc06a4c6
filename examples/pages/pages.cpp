/*
 * Ties each script path of the site to the function that serves it. RegisterPages first registers
 * the library's classes, which the page functions create by name, then adds the fixed paths and,
 * in a loop over kChannels, a list and a view page for each channel. Two of the looped paths are
 * added again later with functions of their own, so the order of the calls matters.
 */
#include "examples/pages/pages.h"

#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

// Declared here rather than in a header. A definition whose parameters differ would be a separate
// overload, and the mismatch would show up only when linking.
void IndexPage(host::ScriptingContext& ctx);
void FlagsDemoPage(host::ScriptingContext& ctx);
void VerifyCodePicture(host::ScriptingContext& ctx);
void VerifyCodePage(host::ScriptingContext& ctx);
void ExchangePage(host::ScriptingContext& ctx);
void SendPage(host::ScriptingContext& ctx);
void ContactPage(host::ScriptingContext& ctx);
void UploadPage(host::ScriptingContext& ctx);
void ChannelListPage(host::ScriptingContext& ctx, const Text& nsort);
void ChannelViewPage(host::ScriptingContext& ctx, const Text& nsort);
void ReviewPage(host::ScriptingContext& ctx);
void LoginPage(host::ScriptingContext& ctx);
void MemberPage(host::ScriptingContext& ctx);
void SearchPage(host::ScriptingContext& ctx);
void MemberViewPage(host::ScriptingContext& ctx);
void ForumPostPage(host::ScriptingContext& ctx);
void AdminLoginPage(host::ScriptingContext& ctx);
void AdminMainPage(host::ScriptingContext& ctx);
void AdminEventPage(host::ScriptingContext& ctx);
void AdminClassPage(host::ScriptingContext& ctx);
void AdminArticlePage(host::ScriptingContext& ctx);
void AdminTemplatePage(host::ScriptingContext& ctx);
void ArticleListPage(host::ScriptingContext& ctx);
void DownViewPage(host::ScriptingContext& ctx);

void RegisterPages(host::PageHost& site) {
  RegisterLibraryClasses();
  site.AddPage(u"/index.asp", IndexPage);
  site.AddPage(u"/demo/flags.asp", FlagsDemoPage);
  site.AddPage(u"/verifycode/index.asp", VerifyCodePicture);
  site.AddPage(u"/support/valcode.asp", VerifyCodePage);
  site.AddPage(u"/interface/wsap.asp", ExchangePage);
  site.AddPage(u"/interface/send.asp", SendPage);
  site.AddPage(u"/contact.asp", ContactPage);
  // The one page registered with takes_files set.
  site.AddPage(u"/support/upload.asp", UploadPage, /*takes_files=*/true);
  // "news" gives /news/list.asp and /news/view.asp. FrameHead walks the same array, so a channel
  // added there gains its pages and its link in the top bar together.
  for (const char16_t* c : kChannels) {
    const Text nsort = c;
    // nsort is captured by copy because the handler runs long after the loop's variable is gone; a
    // reference would dangle.
    site.AddPage(u"/" + nsort + u"/list.asp", [nsort](host::ScriptingContext& ctx) { ChannelListPage(ctx, nsort); });
    site.AddPage(u"/" + nsort + u"/view.asp", [nsort](host::ScriptingContext& ctx) { ChannelViewPage(ctx, nsort); });
  }
  site.AddPage(u"/review/view.asp", ReviewPage);
  site.AddPage(u"/user/login.asp", LoginPage);
  site.AddPage(u"/user/index.asp", MemberPage);
  site.AddPage(u"/search.asp", SearchPage);
  site.AddPage(u"/member/user_view.asp", MemberViewPage);
  site.AddPage(u"/forum/post.asp", ForumPostPage);
  // The article channel's list (category tree and line) and the download
  // view (mirror links) have pages of their own.
  site.AddPage(u"/article/list.asp", ArticleListPage);
  // The loop has already added this path with ChannelViewPage; moving this line above the loop
  // would reverse which of the two is registered last.
  site.AddPage(u"/down/view.asp", DownViewPage);
  site.AddPage(u"/admin/index.asp", AdminLoginPage);
  site.AddPage(u"/admin/Zelkor_CMS.asp", AdminMainPage);
  site.AddPage(u"/admin/event.asp", AdminEventPage);
  site.AddPage(u"/admin/class.asp", AdminClassPage);
  site.AddPage(u"/admin/article.asp", AdminArticlePage);
  site.AddPage(u"/admin/template.asp", AdminTemplatePage);
}

}  // namespace zelkor::examples
