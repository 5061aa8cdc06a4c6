// Small pieces that templates and labels place into pages: icon, emotion and
// record picture tags, picture URLs, unit names, the table of lengths and
// limits, and the headers that forbid caching.
#include <cmath>

#include "engine/cms_main.h"
#include "host/clock.h"

namespace zelkor {

using namespace host;

namespace {

// "<img border=0 src=\"" source ".gif\" align=absmiddle", the title, ending.
Text IconTag(const Text& source, const Text& title, const char16_t* ending) {
  // The extension is added here, so callers pass a path without it. The ending decides whether a
  // non-breaking space follows the picture.
  Text tag = u"<img border=0 src=\"" + source + u".gif\" align=absmiddle";
  if (!title.empty()) tag += u" title=\"" + title + u"\"";
  return tag + ending;
}

// A scaled picture size: rounded, halves to even, within the 16-bit range
// that sizes have (Overflow outside it).
int32_t ScaledSize(int32_t size, double scale) {
  // Halves go to the even neighbour: 25 scaled by 0.5 is 12.5 and becomes 12, while 27 scaled by
  // 0.5 is 13.5 and becomes 14.
  const double d = RoundHalfEven(size * scale);
  // The negated test also catches NaN, which would pass a plain check for too small or too large
  // and then reach the cast.
  if (!(d >= -32768.0 && d <= 32767.0)) throw ScriptError(kOverflow);
  return static_cast<int32_t>(d);
}

}  // namespace

void CMS_Main::no_cache() {
  response_->ExpiresAbsolute(host::Now() - 1);
  response_->Expires(0);
  response_->CacheControl(u"no-cache");
  response_->AddHeader(u"Pragma", u"No-Cache");
}

Text CMS_Main::img(const Text& strer, const Text& strtit) const {
  return IconTag(dirs(u"skin", 1) + u"small/" + strer, strtit, u">&nbsp;");
}

Text CMS_Main::ico(const Text& strer, const Text& strtit) const {
  return IconTag(dirs(u"skin", 1) + u"small/" + strer, strtit, u">");
}

// Unlike img, the path is relative to the page being shown and doesn't depend on the skin
// directory.
Text CMS_Main::imgs(const Text& strer, const Text& strtit) const {
  return IconTag(u"images/small/s_" + strer, strtit, u">&nbsp;");
}

Text CMS_Main::icos(const Text& strer, const Text& strtit) const {
  return IconTag(u"images/small/s_" + strer, strtit, u">");
}

Text CMS_Main::em(const Text& strer) const { return IconTag(dirs(u"img", 1) + u"em/" + strer, Text(), u">"); }

// The order of the tests matters. A colon marks a full address, which is kept; an empty name gets
// the placeholder picture; a leading slash means the path is already rooted. A name that starts
// with upload_dir, in any letter case, just gains a slash, since adding the upload directory again
// would double it. Other names are taken as relative to that directory.
Text CMS_Main::pic_url(const Text& strer) const {
  if (InStr(strer, u":") > 0) return strer;
  if (strer.empty()) return dirs(u"upload", 1) + u"no_pic.gif";
  if (strer[0] == u'/') return strer;
  if (EqualsNoCase(Left(strer, Len(upload_dir)), upload_dir)) return u"/" + strer;
  return dirs(u"upload", 1) + strer;
}

Text CMS_Main::pic(const Text& strnsort, const Text& strer, const Text& stritems) {
  const Text nsort = strnsort.empty() ? web_nsort() : strnsort;
  const Text title = item_value(stritems, u"title");
  double scale = code_num(item_value(stritems, u"picm"));
  // A missing, zero or negative factor means unscaled.
  if (!(scale > 0)) scale = 1;
  int32_t width = code_int(item_value(stritems, u"picw"));
  int32_t height = code_int(item_value(stritems, u"pich"));
  // Each side falls back to the channel's default on its own, and the factor applies to defaults
  // too. With picw=120, picm=0.5 and a channel height of 90, the tag gets width 60 and height 45.
  if (width == 0) width = code_int(channel_item(nsort, u"pic_width"));
  if (height == 0) height = code_int(channel_item(nsort, u"pic_height"));
  Text tag = u"<img border=0 src=\"" + pic_url(strer) + u"\" width=" + NumText(ScaledSize(width, scale)) + u" height=" +
             NumText(ScaledSize(height, scale));
  if (!title.empty()) tag += u" title=\"" + title + u"\"";
  return tag + u">";
}

int32_t CMS_Main::lens(const Text& strer) const {
  // A slot of the statistics row read as a whole number; 0 before the row
  // is loaded.
  const auto row_number = [this](int32_t slot) {
    // A row shorter than the slot asked for also counts as 0, so the figures below can be read
    // from an incomplete row.
    if (!config_data.is_array() || slot > config_data.ubound(1)) return 0;
    return code_int(code_str(config_data(slot)));
  };
  // This is the highest column index, not the number of columns; a table that is absent or not
  // two-dimensional gives 0.
  const auto highest_column = [](const Variant& table) {
    return table.is_array() && table.dims() == 2 ? table.ubound(2) : 0;
  };
  // Names are matched exactly, including letter case. Some answers are constants and others are
  // the current value of a field or counter, so callers should not keep a result across changes.
  if (strer == u"commons") return 149;
  if (strer == u"num") return 100;
  if (strer == u"nums") return 200;
  if (strer == u"web") return 50;
  if (strer == u"user") return len_user_ary_;
  if (strer == u"user_group") return user_group_num;
  if (strer == u"user_group2") return highest_column(user_group_data);
  if (strer == u"user_group_config") return 100;
  if (strer == u"user_group_config2") return highest_column(user_group_matrix);
  if (strer == u"rank") return rank_max;
  if (strer == u"rank_base") return rank_base;
  if (strer == u"rank_radix") return rank_radix;
  if (strer == u"form") return 200;
  if (strer == u"popedom") return 50;
  if (strer == u"popedom_manage") return 200;
  if (strer == u"limit") return 999999999;
  if (strer == u"username") return len_username;
  if (strer == u"password") return len_password;
  if (strer == u"email") return len_email;
  if (strer == u"rs") return query_count;
  if (strer == u"file") return file_count;
  if (strer == u"cache") return cache_count();
  if (strer == u"caches") return cache_counts();
  if (strer == u"session") return session_count();
  if (strer == u"sessions") return session_counts();
  if (strer == u"online") return row_number(32);
  if (strer == u"online_user") return row_number(33);
  if (strer == u"space") return num_space_;
  if (strer == u"spaces") return visit_seconds;
  // An unknown or misspelt name ends here and gets 99 without an error.
  return 99;
}

Text CMS_Main::web_unit(const Text& strer) {
  const Text name = strer.empty() ? Text(u"emoney") : strer;
  const Variant table = data_array(u"data.sys_unit");
  // The loop reads columns 1 and 2, so a narrower table is turned away before it is indexed.
  if (!table.is_array() || table.dims() != 2 || table.ubound(2) < 2) return Text();
  // Row 0 is skipped, and the first row whose name matches in any letter case wins over later
  // duplicates.
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (EqualsNoCase(code_str(table(r, 1)), name)) return code_str(table(r, 2));
  }
  return Text();
}

}  // namespace zelkor
