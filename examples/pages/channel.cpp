// The channel pages: a list page (one page of the channel's records, its
// categories) and a view page (one record with its category path, the
// member who wrote it and the previous and next records) for every channel
// of the top bar. A view of a record that does not exist, or a category
// that does not exist, answers with the message page.
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"

namespace zelkor::examples {

namespace {

// The forum's records are keyed by t_id, every other channel's by id. The view page puts this name
// into its lookup and into both neighbour queries, so a channel with another key column needs a
// case here.
Text IdColumn(const Text& nsort) { return nsort == u"forum" ? Text(u"t_id") : Text(u"id"); }

// The list label style of a channel.
struct ListStyle {
  // The three texts go to label_list in this order; items is only the start of its last argument,
  // as the list page appends the category and paging settings.
  const char16_t* label;
  const char16_t* style;
  const char16_t* items;
};

// The example site holds few records: its lists show five a page.
ListStyle StyleOf(const Text& nsort) {
  // A channel without a case of its own gets the plain list at the end. The gallery is the one
  // that takes the pic label, with cnum=1 and rnum=2 in place of cnum=5.
  if (nsort == u"down") return {u"list", u"down", u"cnum=5;snum=40"};
  if (nsort == u"forum") return {u"list", u"forum", u"cnum=5"};
  if (nsort == u"gallery") return {u"pic", u"default", u"cnum=1;rnum=2;picw=120;pich=90"};
  if (nsort == u"article") return {u"list", u"class", u"cnum=5;tnum=40;review=Review"};
  return {u"list", u"default", u"cnum=5;tnum=40"};
}

// A category counts as existing when its name is not empty, so one stored without a name is
// answered as missing.
bool ClassExists(CMS_Main& cms, const Text& nsort, int32_t classid) {
  if (nsort == u"forum") return !cms.forum_class_item(classid, u"name").empty();
  return !cms.class_item(nsort, classid, u"name").empty();
}

// The category and its parents as links, the top first.
Text ClassPath(CMS_Main& cms, const Text& nsort, int32_t classid) {
  if (classid <= 0) return Text();
  // A board gets a single link; the climb through parents below is for the other channels.
  if (nsort == u"forum") return cms.class_linkurl(nsort, classid, Text());
  Text path;
  // The guard ends the climb after 16 levels, so parent ids that form a loop cannot hang the page.
  // A deeper path would lose its top levels.
  for (int guard = 0; classid > 0 && guard < 16; ++guard) {
    const Text link = cms.class_linkurl(nsort, classid, Text());
    if (link.empty()) break;
    // Each parent goes in front of what is gathered so far. For category 5 under category 2, the
    // first pass gives the link of 5, the second the link of 2, the separator and the link of 5; a
    // parent id of 0 then ends the loop.
    path = path.empty() ? link : link + u" &raquo; " + path;
    classid = cms.code_int(cms.class_item(nsort, classid, u"f"));
  }
  return path;
}

// The category links of the channel, one per line, indented by level.
Text ClassTree(CMS_Main& cms, const Text& nsort) {
  Text html;
  if (nsort == u"forum") {
    const Variant boards = cms.forum_class();
    if (!boards.is_array()) return Text();
    // Column 0 is the board's group, column 1 its id, column 3 its depth.
    for (int32_t r = 1; r <= boards.ubound(1); ++r) {
      html += u"<li class=\"star" + host::NumText(host::CLng(boards(r, 3))) + u"\">" +
              cms.class_linkurl(nsort, host::CLng(boards(r, 1)), Text()) + u"</li>";
    }
  } else {
    const Variant table = cms.class_array(nsort);
    if (!table.is_array()) return Text();
    for (int32_t r = 1; r <= table.ubound(1); ++r) {
      const int32_t star = host::CLng(table(r, 3));
      // The list itself is flat: the level appears only in the class name, such as star2, and the
      // indent is left to the style sheet.
      html += u"<li class=\"star" + host::NumText(star) + u"\">" +
              cms.class_linkurl(nsort, host::CLng(table(r, 1)), Text()) + u"</li>";
    }
  }
  // With no rows there is no ul element at all, rather than an empty one.
  return html.empty() ? Text() : u"<ul class=\"classes\">" + html + u"</ul>";
}

// The steps shared by the three pages. Zelkor_CMS_Load_Online is left to the caller, because the
// list and view pages first replace the channel's name with a more exact title.
void Start(CMS_Main& cms, const Text& nsort) {
  cms.Zelkor_CMS_Loader();
  cms.Zelkor_CMS_Load();
  cms.web_nsort(Variant(nsort));
  cms.web_tit(Variant(cms.channel_item(nsort, u"name")));
}

}  // namespace

void ChannelListPage(host::ScriptingContext& ctx, const Text& nsort) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  Start(*cms, nsort);
  const int32_t classid = cms->code_id(u"classid");
  // An unknown category keeps the channel's name as title here and is refused further down, once
  // Zelkor_CMS_Load_Online has run.
  if (classid > 0 && ClassExists(*cms, nsort, classid)) {
    cms->web_tit(Variant(cms->code_html(Variant(nsort == u"forum" ? cms->forum_class_item(classid, u"name")
                                                                  : cms->class_item(nsort, classid, u"name")))));
  }
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (classid > 0 && !ClassExists(*cms, nsort, classid)) {
    MessagePage(*cms, out, u"There is no such category.", u"/" + nsort + u"/list.asp");
    return;
  }
  FrameHead(*cms, out);
  const ListStyle s = StyleOf(nsort);
  Text items = s.items;
  if (classid > 0) {
    // For article and category 5 the settings become
    // "cnum=5;tnum=40;review=Review;classid=5;p_items=classid=5"; without a category the tail is
    // "p_action=all;p_url=/article/list.asp".
    items += u";classid=" + host::NumText(classid) + u";p_items=classid=" + host::NumText(classid);
  } else {
    items += u";p_action=all;p_url=/" + nsort + u"/list.asp";
  }
  out.Write(u"\r\n<h1>" + cms->web_tit() + u"</h1>\r\n<p class=\"path\"><a href=\"/" + nsort + u"/list.asp\">" +
            cms->channel_item(nsort, u"name") + u"</a>" +
            (classid > 0 ? u" &raquo; " + ClassPath(*cms, nsort, classid) : Text()) + u"</p>\r\n" +
            ClassTree(*cms, nsort) + u"\r\n");
  const Text list = cms->label_list(nsort, s.label, s.style, items);
  out.Write(list.empty() ? Text(u"<p class=\"empty\">Nothing here yet.</p>") : list);
  FrameFoot(*cms, out);
}

void ChannelViewPage(host::ScriptingContext& ctx, const Text& nsort) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  Start(*cms, nsort);
  // Prefix, table and key column come from the channel's settings and the code, and the id is an
  // integer, so no text from the request enters the SQL built from them below.
  const Text prefix = cms->channel_item(nsort, u"data_prefix");
  const Text table = cms->channel_item(nsort, u"data_name");
  const Text idcol = IdColumn(nsort);
  const int32_t id = cms->code_id(u"id");
  // An id of 0 or less skips the lookup. The hidden=0 condition gives a hidden record the same
  // answer as a missing one.
  const bool found = id > 0 && cms->channel_view(prefix + u"hidden=0 and " + idcol + u"=;*", table, id);
  if (found) {
    cms->web_tit(Variant(cms->code_html(cms->channel_view_item(u"topic"))));
    cms->web_set(7, Variant(id));
  }
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();
  if (!found) {
    MessagePage(*cms, out, u"There is no such record.", u"/" + nsort + u"/list.asp");
    return;
  }
  // Reads a field of the record channel_view found, so it is used only after the check above. The
  // value is not HTML-coded here; text fields are coded where they are written.
  auto item = [&](const char16_t* name) { return cms->code_str(cms->channel_view_item(name)); };
  // A forum record names its board in f_id, the others their category in classid. With 0 the path
  // stops at the channel's link.
  const int32_t classid = cms->code_int(item(nsort == u"forum" ? u"f_id" : u"classid"));
  FrameHead(*cms, out);
  Text html = u"\r\n<p class=\"path\"><a href=\"/" + nsort + u"/list.asp\">" + cms->channel_item(nsort, u"name") +
              u"</a>" + (classid > 0 ? u" &raquo; " + ClassPath(*cms, nsort, classid) : Text()) +
              u"</p>\r\n<h1>" + cms->web_tit() + u"</h1>\r\n<p class=\"by\">By " + cms->user_view(item(u"username")) +
              u" &middot; " + cms->code_html(Variant(cms->time_type(item(u"tim"), 1))) + u" &middot; " +
              cms->code_html(Variant(item(u"hits"))) + u" reads</p>";
  // A gallery record's picture is its url field and is always written; elsewhere pic is optional.
  if (nsort == u"gallery") {
    html += u"\r\n<p class=\"pic\">" + cms->pic(nsort, item(u"url"), u"title=" + cms->code_html(Variant(item(u"topic")))) + u"</p>";
  } else if (!item(u"pic").empty()) {
    html += u"\r\n<p class=\"pic\">" + cms->pic(nsort, item(u"pic"), u"picw=200;pich=150") + u"</p>";
  }
  if (!item(u"summary").empty()) html += u"\r\n<p class=\"summary\">" + cms->code_html(Variant(item(u"summary"))) + u"</p>";
  if (nsort == u"down") {
    html += u"\r\n<p class=\"file\">Version " + cms->code_html(Variant(item(u"version"))) + u" &middot; " +
            cms->fmt_filesize(Variant(item(u"size"))) + u"</p>";
  } else if (nsort == u"shop") {
    html += u"\r\n<p class=\"price\">" + cms->fmt_money(Variant(item(u"price"))) + u" a " +
            cms->code_html(Variant(item(u"unit"))) + u" &middot; " + cms->code_html(Variant(item(u"brand"))) + u"</p>";
  }
  if (!item(u"remark").empty()) html += u"\r\n<div class=\"remark\">" + cms->code_text(item(u"remark"), 0) + u"</div>";
  const Text linkurl = item(u"linkurl");
  if (host::LCase(host::Left(linkurl, 7)) == u"http://" || host::LCase(host::Left(linkurl, 8)) == u"https://") {
    html += u"\r\n<p class=\"link\"><a href=\"" + cms->code_html(Variant(linkurl)) + u"\">" +
            cms->code_html(Variant(linkurl)) + u"</a></p>";
  }
  // The neighbours in id order among the shown records.
  const Text base = u" from " + table + u" where " + prefix + u"hidden=0 and " + idcol;
  // With shown ids 3, 7 and 9, record 7 gets 3 as previous and 9 as next. There is no category
  // condition, so the neighbours may lie in other categories.
  const int32_t prev = static_cast<int32_t>(cms->exec_num(u"select max(" + idcol + u")" + base + u"<" + host::NumText(id)));
  const int32_t next = static_cast<int32_t>(cms->exec_num(u"select min(" + idcol + u")" + base + u">" + host::NumText(id)));
  html += u"\r\n<p class=\"near\">";
  // A result of 0 means no neighbour on that side, and its link is left out.
  if (prev > 0) html += u"<a href=\"" + cms->linkurl(nsort, u"id=" + host::NumText(prev)) + u"\" rel=prev>Previous</a> ";
  if (next > 0) html += u"<a href=\"" + cms->linkurl(nsort, u"id=" + host::NumText(next)) + u"\" rel=next>Next</a>";
  html += u"</p>";
  out.Write(html);
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples

namespace zelkor::examples {

// The review channel has no table of its own on this site: its page says so
// and leads back to the record.
void ReviewPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  // The title is the review channel's name, and no field of the request is read here.
  Start(*cms, u"review");
  cms->Zelkor_CMS_Load_Online();
  MessagePage(*cms, *ctx.Response(), u"There are no reviews yet.", u"/index.asp");
}

}  // namespace zelkor::examples
