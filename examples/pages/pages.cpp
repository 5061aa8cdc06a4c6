#include "examples/pages/pages.h"

#include "engine/library.h"

namespace zelkor::examples {

void IndexPage(host::ScriptingContext& ctx);
void VerifyCodePicture(host::ScriptingContext& ctx);
void VerifyCodePage(host::ScriptingContext& ctx);
void ExchangePage(host::ScriptingContext& ctx);
void SendPage(host::ScriptingContext& ctx);
void ContactPage(host::ScriptingContext& ctx);
void UploadPage(host::ScriptingContext& ctx);
void ForumPostPage(host::ScriptingContext& ctx);
void AdminLoginPage(host::ScriptingContext& ctx);
void AdminMainPage(host::ScriptingContext& ctx);
void AdminClassPage(host::ScriptingContext& ctx);
void AdminArticlePage(host::ScriptingContext& ctx);
void AdminTemplatePage(host::ScriptingContext& ctx);
void ArticleListPage(host::ScriptingContext& ctx);
void DownViewPage(host::ScriptingContext& ctx);

void RegisterPages(host::PageHost& site) {
  RegisterLibraryClasses();
  site.AddPage(u"/index.asp", IndexPage);
  site.AddPage(u"/verifycode/index.asp", VerifyCodePicture);
  site.AddPage(u"/support/valcode.asp", VerifyCodePage);
  site.AddPage(u"/interface/wsap.asp", ExchangePage);
  site.AddPage(u"/interface/send.asp", SendPage);
  site.AddPage(u"/contact.asp", ContactPage);
  site.AddPage(u"/support/upload.asp", UploadPage);
  site.AddPage(u"/forum/post.asp", ForumPostPage);
  site.AddPage(u"/admin/index.asp", AdminLoginPage);
  site.AddPage(u"/admin/Zelkor_CMS.asp", AdminMainPage);
  site.AddPage(u"/admin/class.asp", AdminClassPage);
  site.AddPage(u"/admin/article.asp", AdminArticlePage);
  site.AddPage(u"/admin/template.asp", AdminTemplatePage);
  site.AddPage(u"/article/list.asp", ArticleListPage);
  site.AddPage(u"/down/view.asp", DownViewPage);
}

}  // namespace zelkor::examples
