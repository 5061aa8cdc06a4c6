// The verification code as a picture, and a page that asks for it.
//
// /verifycode/index.asp draws the visitor's current code of the kind
// "register" on a white 40 x 20 picture. The code comes from the engine's
// store (the site keeps codes in the session: switch 11 of setting "09"),
// never from the request.
//
// /support/valcode.asp shows the code's field and picture (the include
// template "valcode") and answers a post with whether the typed code
// matched; a matched code is ended, so it counts once.
#include "components/lib_rndnum.h"
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

namespace {

constexpr char16_t kKind[] = u"register";

}  // namespace

void VerifyCodePicture(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  const Text code = cms->val_get(Text(u"vc_") + kKind);
  // A picture kept by the browser would show an older code.
  ctx.Response()->CacheControl(u"no-store");
  auto picture = CreatePageObject<LIB_Rndnum>(ctx, u"Zelkor_CMS_3.LIB_Rndnum");
  picture->setcolor(Variant(0xFFFFFF));
  picture->setsize(Variant(40), Variant(20));
  picture->settext(Variant(code));
}

void VerifyCodePage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(u"Verification code");
  cms->val_sort(kKind);

  Text answer;
  if (host::LCase(ctx.Request()->ServerVariables(u"REQUEST_METHOD")) == u"post") {
    if (cms->val_chk()) {
      cms->val_end();
      answer = u"<p class=\"ok\">The code matched.</p>";
    } else {
      answer = u"<p class=\"error\">The code did not match; try the new one.</p>";
    }
  }
  Text page = u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gb2312\">\r\n<title>" + cms->web_tit() +
              u" - " + cms->web_name() + u"</title>\r\n</head>\r\n<body>\r\n<h1>" + cms->web_tit() +
              u"</h1>\r\n" + answer;
  if (cms->is_valcode()) {
    page += u"<form method=\"post\" action=\"/support/valcode.asp\">\r\n<p>Type the four digits: " +
            cms->val_code(1) + u"</p>\r\n<p><input type=\"submit\" value=\"Check\"></p>\r\n</form>\r\n";
  } else {
    page += u"<p>The site asks for no verification code.</p>\r\n";
  }
  page += u"<p><a href=\"/\">Home</a></p>\r\n</body>\r\n</html>\r\n";
  ctx.Response()->Write(page);
}

}  // namespace zelkor::examples
