// The download channel's file page, /down/view.asp?id=N: the file and its
// address on each file server of the channel.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"
#include "host/database.h"

namespace zelkor::examples {

// Reads one row, sets the page title, then writes either the message page or the file with its
// links. The title has to be in place before FrameHead or MessagePage runs, since both write it
// into the document head.
void DownViewPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_nsort(Variant(Text(u"down")));

  const int32_t id = cms->code_id(u"id");
  Text topic;
  Text summary;
  Text path;
  // A hidden file gives no row, just as an unknown id does, so both end at the same message below.
  auto set = cms->exec(u"select d_topic, d_summary, d_url from db_down where d_hidden=0 and id=" + host::NumText(id), 1)
                 .object_as<host::Recordset>();
  if (set && set->is_open()) {
    if (!set->eof()) {
      topic = host::CStr(set->field(0));
      summary = host::CStr(set->field(1));
      path = host::CStr(set->field(2));
    }
    set->Close();
  }

  const Text channel = cms->channel_item(u"down", u"page_tit");
  // Coded here because FrameHead writes the title as it stands; without a row the channel's name
  // serves instead.
  cms->web_tit(Variant(cms->code_html(Variant(topic.empty() ? channel : topic))));
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (topic.empty()) {
    MessagePage(*cms, out, u"There is no such file.", u"/down/list.asp");
    return;
  }
  FrameHead(*cms, out);
  Text page = u"\r\n<p class=\"crumbs\"><a href=\"/index.asp\">Home</a> &raquo; <a href=\"/down/list.asp\">" +
              cms->code_html(Variant(channel)) + u"</a></p>\r\n<h1>" + cms->code_html(Variant(topic)) +
              u"</h1>\r\n<p>" + cms->code_html(Variant(summary)) + u"</p>\r\n<ul class=\"mirrors\">\r\n";
  // one link per server of the channel: "id:name|..."
  for (const Text& option : host::Split(cms->server_option_att(u"down"), u"|")) {
    // An option "2:North" has its colon at 1, giving server id "2" and caption "North". A piece
    // without a colon makes no link.
    const size_t colon = option.find(u':');
    if (colon == Text::npos) continue;
    const Text url = cms->server_url(u"down", option.substr(0, colon), path);
    page += u"<li><a href=\"" + cms->code_input_text(Variant(url)) + u"\">" +
            cms->code_html(Variant(option.substr(colon + 1))) + u"</a></li>\r\n";
  }
  page += u"</ul>";
  out.Write(page);
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
