// Links to channel items, built from each channel's URL patterns: its
// query-string patterns (url_base) or, while in force, its rewritten ones
// (url_rewrite).
#include "engine/cms_main.h"
#include "host/regex.h"

namespace zelkor {

using namespace host;

// Picks one URL pattern of the channel by action and fills its placeholders from stritems. With
// action "list" and a page given the pattern key is "list_page"; with neither it is "view".
Text CMS_Main::linkurl(const Text& strnsort, const Text& stritems) {
  const Text nsort = strnsort.empty() ? web_nsort() : strnsort;
  Text action = item_value(stritems, u"action");
  if (action.empty()) action = u"view";
  const Text page = item_value(stritems, u"page");
  const Text key = page.empty() ? action : action + u"_page";
  const Text rewrite = channel_item(nsort, u"url_rewrite");
  // The choice is made for the whole set: once the rewrite patterns contain "exec=yes", a key they
  // lack is not looked up in url_base and the link is empty.
  const Text patterns = InStr(rewrite, u"exec=yes", TextCompare) > 0 ? rewrite : channel_item(nsort, u"url_base");
  Text url = item_value(patterns, key);
  if (url.empty()) return Text();

  ReplaceInPlace(url, u"{$classid}", item_value(stritems, u"classid"));
  ReplaceInPlace(url, u"{$id}", item_value(stritems, u"id"));
  ReplaceInPlace(url, u"{$page}", page);
  ReplaceInPlace(url, u"{$nsort}", item_value(stritems, u"nsort"));
  if (InStr(url, u"{$") == 0) return url;

  RegExp flags;
  flags.Pattern(u"{\\$[^{\\$}]*\\}");
  flags.IgnoreCase(true);
  flags.Global(true);
  for (const RegExpMatch& m : flags.Execute(url)) {
    // Strips "{$" and "}": "{$sort}" has 7 characters, so 4 are taken from the third on, giving
    // "sort".
    const Text name = LCase(Mid(m.Value, 3, Len(m.Value) - 3));
    // ";" separates the items of stritems, so a value has to carry its own semicolons as "{59}";
    // they are restored here.
    const Text value = Replace(item_value(stritems, name), u"{59}", u";");
    ReplaceInPlace(url, u"{$" + name + u"}", value);
  }
  return url;
}

// Without a title the bare address is returned, otherwise a complete anchor.
Text CMS_Main::linkurl_common(const Text& strnsort, const Text& stritems) {
  Text item_channel = item_value(stritems, u"nsort");
  if (item_channel.empty()) item_channel = web_nsort();
  const Text url = linkurl(strnsort, stritems + u";nsort=" + item_channel);
  Text title = item_value(stritems, u"title");
  if (title.empty()) return url;
  if (title == u".") {
    title = channel_item(strnsort, u"tit_fir");
  } else if (title == u"..") {
    // The item's channel title comes first, then that of strnsort.
    title = channel_item(item_channel, u"tit_fir") + channel_item(strnsort, u"tit_fir");
  }
  Text style = item_value(stritems, u"style");
  if (style.empty()) style = u"h_review";
  return u"<a href=\"" + url + u"\"" + linkurl_target(item_value(stritems, u"target")) + linkurl_style(style) +
         u">" + title + u"</a>";
}

Text CMS_Main::linkurl_target(const Text& strtarget) const {
  if (strtarget.empty()) return Text();
  Text target = strtarget;
  if (target == u"1" || target == u".") target = u"blank";
  // "1" becomes "blank" and then "_blank". The commas force a whole-word match, so "_blank" or a
  // frame name passes unchanged.
  if (InStr(u",blank,top,self,parent,", u"," + target + u",", TextCompare) > 0) target = u"_" + target;
  return u" target=" + target;
}

Text CMS_Main::linkurl_style(const Text& strstyle) const {
  if (strstyle.empty()) return Text();
  // The prefix "h_" marks a class name; anything else is written as inline CSS.
  if (LCase(Left(strstyle, 2)) == u"h_") return u" class=\"" + strstyle + u"\"";
  return u" style=\"" + strstyle + u"\"";
}

}  // namespace zelkor
