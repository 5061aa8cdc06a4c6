// The exchange pages: /interface/wsap.asp answers a peer's message with
// items of its own; /interface/send.asp sends a typed text to the peer named
// by "[Exchange] peer" (this site's own exchange page when empty) and shows
// the answer.
#include "components/lib_wsap.h"
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

namespace {

// This site's exchange page, from the request's own address.
Text OwnExchangePage(host::ScriptingContext& ctx) {
  const auto& r = *ctx.Request();
  // Only "off", in any letter case, selects http; every other value gives https.
  Text url = host::LCase(r.ServerVariables(u"HTTPS")) == u"off" ? u"http://" : u"https://";
  url += r.ServerVariables(u"SERVER_NAME");
  const Text port = r.ServerVariables(u"SERVER_PORT");
  if (port != u"80") url += u":" + port;
  return url + u"/interface/wsap.asp";
}

}  // namespace

void ExchangePage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
  // SendPage takes its key from the same setting, so a site that sends to itself has one key at
  // both ends. It is set before the message is loaded.
  w->key(cms->common(u"exchange.key"));
  w->LoadRequest();
  // Type 11 alone ends the page with a plain 400; any other value goes on to the answer.
  if (w->ErrType() == 11) {
    ctx.Response()->Status(u"400 Bad Request");
    ctx.Response()->ContentType(u"text/plain");
    ctx.Response()->Write(u"The message was not read.");
    return;
  }
  // SendPage looks these items up by the same names, so a name changed here must change there too.
  w->RevertAdd(u"echo", w->RequestData(u"text"));
  w->RevertAdd(u"greeting", u"\u4F60\u597D\uFF0C" + cms->web_name());
  w->RevertAdd(u"note", u"\u53EA\u7ED9\u540C\u4F34\u770B: " + cms->time_now(), u"1");
  ctx.Response()->ContentType(u"text/xml");
  ctx.Response()->Charset(LIB_WSAP::kAnswerEncoding);
  ctx.Response()->Write(w->RevertData());
}

void SendPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(u"Exchange");
  cms->Zelkor_CMS_Load_Online();

  Text out = u"<!DOCTYPE html>\r\n<html><head><meta charset=\"gb2312\"><title>Exchange - " +
             cms->code_html(Variant(cms->web_name())) + u"</title></head><body>\r\n<h1>Exchange</h1>\r\n";
  const Text typed = cms->code_form(u"text");
  // A first view or an empty text sends nothing; the form at the end is written in every case.
  if (cms->chk(1) && !typed.empty()) {
    Text peer = cms->common(u"exchange.peer");
    // With no peer set, ExchangePage of this same site answers, in a second request made while
    // this one waits.
    if (peer.empty()) peer = OwnExchangePage(ctx);
    auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
    w->key(cms->common(u"exchange.key"));
    w->SendAdd(u"text", typed);
    // Failure is told by a change from this value, not by comparison with a fixed number. It is
    // taken after SendAdd, so only SendHttp and LoadReturn are measured against it.
    const int16_t before = w->ErrType();
    w->SendHttp(peer);
    // The values come from the peer, so they are coded here; captions are written as given.
    auto show = [&](const char16_t* caption, const Text& value) {
      out += u"<tr><td>" + Text(caption) + u"</td><td>" + cms->code_html(Variant(value)) + u"</td></tr>\r\n";
    };
    if (w->ErrType() != before) {
      // Status 0 passes along with 200 and leaves the verdict to LoadReturn; a 500 stops here and
      // is shown.
      out += u"<p class=\"error\">The peer could not be reached.</p>\r\n";
    } else if (w->Status() != 200 && w->Status() != 0) {
      out += u"<p class=\"error\">The peer answered with status " + host::NumText(w->Status()) + u".</p>\r\n";
    } else {
      w->LoadReturn();
      if (w->ErrType() != before) {
        out += u"<p class=\"error\">The answer was not read.</p>\r\n";
      } else {
        out += u"<table class=\"answer\">\r\n";
        show(u"Peer", w->ReturnURL());
        show(u"Echo", w->ReturnData(u"echo"));
        show(u"Greeting", w->ReturnData(u"greeting"));
        show(u"Note", w->ReturnData(u"note"));
        out += u"</table>\r\n";
      }
    }
  }
  out += u"<form method=\"post\" action=\"/interface/send.asp\"><input type=\"hidden\" name=\"_chk\" value=\"yes\">"
         u"<input type=\"text\" name=\"text\" value=\"" + FieldValue(*cms, typed) +
         u"\"> <input type=\"submit\" value=\"Send\"></form>\r\n<p><a href=\"/index.asp\">Home</a></p>\r\n</body></html>";
  ctx.Response()->Write(out);
}

}  // namespace zelkor::examples
