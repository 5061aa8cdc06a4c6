// The forum's post page: /forum/post.asp?fid=N writes a new topic on board
// N, /forum/post.asp?id=N&action=edit lets the topic's author change it.
// The form comes from the definition form/chn_topic; the guard is armed
// when it is shown, a bad post (a new topic within the posting interval or
// past the address's bound on posts included, examples/pages/posting.h)
// shows it again with the posted values and the error block, a good post
// is stored once and answered by page_msg, which disarms the guard so that
// the same post again is refused.
#include "components/lib_error.h"
#include "engine/cms_main.h"
#include "engine/library.h"
#include "engine/member_slots.h"
#include "examples/pages/frame.h"
#include "examples/pages/posting.h"
#include "host/database.h"

namespace zelkor::examples {

namespace {

constexpr int32_t kTopicColumns = 100;
constexpr int32_t kRemarkColumns = 20000;
constexpr const char16_t* kTags[] = {u"news", u"help", u"fun"};

// The posted tags that the form offers, joined by ",".
Text PostedTags(CMS_Main& cms) {
  Text out;
  for (const Text& tag : host::Split(cms.code_sel(u"tags", 1), u",")) {
    for (const char16_t* known : kTags) {
      if (host::EqualsNoCase(tag, known)) out += (out.empty() ? u"" : u",") + Text(known);
    }
  }
  return out;
}

struct Post {
  bool edit = false;
  int32_t id = 0;
  int32_t fid = 0;
  Variant record = Variant(Text());  // the topic's recordset on the edit page
};

// The form, armed, with the record's or the posted values.
void WriteForm(CMS_Main& cms, host::Response& out, const Post& post, const Text& board, uint8_t cod) {
  cms.form_file(u"chn_topic");
  cms.form_tit(post.edit ? u"Save" : u"Post");
  cms.web_set(2, Variant(cms.code_html(Variant(board)) + u": "));
  cms.form_set(u"fid", host::NumText(post.fid));
  cms.form_load_cod(post.edit ? u"edit" : u"add", cod == 2 ? 0 : 1);
  cms.form_first();
  cms.page_table(u"100%");
  cms.form_load(post.edit ? u"edit" : u"add", Text(), post.record);
  out.Write(u"\r\n</form>");
  cms.page_table(u"0");
}

void Refuse(host::Response& out, const Text& text) { out.Write(u"\r\n<p class=refused>" + text + u"</p>"); }

}  // namespace

void ForumPostPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_nsort(u"forum");
  host::Response& out = *ctx.Response();

  Post post;
  post.edit = cms->code_query(u"action") == u"edit";
  post.fid = cms->code_id(u"fid");
  Text author;
  uint8_t cod = 1;
  bool found = true;
  if (post.edit) {
    post.id = cms->code_id(u"id");
    post.record = cms->exec(u"select f_id as fid, t_topic as topic, t_kind as kind, t_tags as tags, "
                            u"t_remark as remark, t_cod, t_username from db_bbs_topic where t_id=" +
                                host::NumText(post.id),
                            1);
    auto set = post.record.object_as<host::Recordset>();
    found = set && !set->eof();
    if (found) {
      post.fid = host::CLng(set->field(u"fid"));
      author = host::CStr(set->field(u"t_username"));
      cod = host::CLng(set->field(u"t_cod")) == 2 ? 2 : 1;
    }
  }
  const Text board = post.fid > 0 ? cms->forum_class_item(post.fid, u"name") : Text();
  cms->web_tit(post.edit ? u"Edit a topic" : u"New topic");
  cms->Zelkor_CMS_Load_Online();

  FrameHead(*cms, out);
  cms->page_bar(cms->web_name(), u"/index.asp");
  cms->page_bar(cms->web_tit(), cms->web_browse_file());
  cms->page_bar();

  const bool posted = host::LCase(ctx.Request()->ServerVariables(u"REQUEST_METHOD")) == u"post";
  const bool is_author = cms->isuser() && !author.empty() && cms->user(member_slot::kName) == author;
  if (!found) {
    Refuse(out, u"There is no such topic.");
  } else if (board.empty()) {
    Refuse(out, u"There is no such board.");
  } else if (post.edit && !is_author) {
    Refuse(out, u"Only the author of a topic may change it.");
  } else if (!posted) {
    WriteForm(*cms, out, post, board, cod);
  } else if (!host::CBool(cms->form_chk())) {
    Refuse(out, u"This topic was sent already, or the form did not come from this site. <a href=\"" +
                    cms->code_html(Variant(cms->web_browse_file())) + u"\">Open the form again</a>.");
  } else {
    const Text topic = cms->code_form(u"topic");
    const int32_t kind = cms->code_int(u"kind", 1);
    const Text tags = PostedTags(*cms);
    const int32_t remark_cod = host::CLng(cms->form_sp(u"cod"));
    const Text remark = cms->code_remark(u"remark", 0, kRemarkColumns, 1, Text());

    // Texts of the error block are written as given: visitor values coded.
    auto errors = CreatePageObject<LIB_Error>(ctx, u"Zelkor_CMS_3.LIB_Error");
    errors->tit(u"Please check your topic");
    if (topic.empty()) errors->add(u"The topic is missing.");
    if (cms->code_len(topic) > kTopicColumns) {
      errors->add(u"The topic \"" + cms->code_html(Variant(topic), 1, kTopicColumns) + u"\" is too long.");
    }
    if (kind < 1 || kind > 3) errors->add(u"Please choose the kind of topic.");
    if (remark.empty()) errors->add(u"The text is empty.");
    if (!post.edit && !errors->chk()) {
      const Text refused = PostingRefusal(ctx, *cms);
      if (!refused.empty()) errors->add(refused);
    }

    if (errors->chk()) {
      errors->echo();
      WriteForm(*cms, out, post, board, static_cast<uint8_t>(remark_cod));
    } else {
      const Text values = u"t_topic='" + cms->code_sql(topic) + u"', t_kind=" + host::NumText(kind) + u", t_tags='" +
                          cms->code_sql(tags) + u"', t_remark='" + cms->code_sql(remark) +
                          u"', t_cod=" + host::NumText(remark_cod);
      if (post.edit) {
        cms->exec(u"update db_bbs_topic set " + values + u" where t_id=" + host::NumText(post.id));
      } else {
        const Text name = cms->isuser() ? cms->user(member_slot::kName) : cms->common(u"19");
        const int32_t order = static_cast<int32_t>(cms->exec_num(u"db_bbs_topic", u"t_orderid", Text(), u"max")) + 1;
        const Text now = cms->time_now();
        cms->exec(u"insert into db_bbs_topic (f_id, t_orderid, t_topic, t_kind, t_tags, t_remark, t_cod, t_username, "
                  u"t_tim, t_last_username, t_last_tim) values (" +
                  host::NumText(post.fid) + u", " + host::NumText(order) + u", '" + cms->code_sql(topic) + u"', " +
                  host::NumText(kind) + u", '" + cms->code_sql(tags) + u"', '" + cms->code_sql(remark) + u"', " +
                  host::NumText(remark_cod) + u", '" + cms->code_sql(name) + u"', '" + now + u"', '" +
                  cms->code_sql(name) + u"', '" + now + u"')");
      }
      cms->page_msg(post.edit ? u"ok_edit" : u"ok_add", u"/forum/list.asp?classid=" + host::NumText(post.fid), 1);
    }
  }
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
