// The one table of flag-expression names, gathered from the units' lists,
// and the engine core's own list.
#include "engine/flag_names.h"

#include <stdexcept>
#include <string>

#include "engine/cms_main.h"
#include "host/variant.h"

namespace zelkor::flag_names {

using namespace host;

namespace {

// Every unit's registration list; a unit that offers names adds its list.
using List = const std::vector<Entry>& (*)();
// The order of the lists does not matter: a name repeated in one group, even across two lists,
// stops the build of the table instead of overriding the earlier entry.
constexpr List kLists[] = {
    EngineFlagNames,
    RenderFlagNames,
    AdminFlagNames,
};

// The names of all groups in one open-addressing table: a look-up per
// expression, without the division by a prime or the node walk of a
// std::unordered_map.
class Table {
 public:
  // Works in two passes, counting first and filling second. The slot of an entry depends on the
  // table's size, so the table must have its final size before the first Index call; growing it
  // later would leave entries where Index no longer looks.
  Table() {
    size_t count = 0;
    for (List list : kLists) count += list().size();
    // The size stays a power of two because Index masks with size - 1. With 50 names it doubles
    // from 16 through 32 and 64 to 128, the first size that is not below 100.
    size_t size = 16;
    while (size < 2 * count) size *= 2;  // at most half full
    slots_.resize(size);
    for (List list : kLists) {
      for (const Entry& e : list()) {
        // Index returns either the slot that already holds this name and group or a free one, so a
        // slot in use here can mean nothing but a duplicate.
        Slot& slot = slots_[Index(e.name, e.group)];
        if (slot.call != nullptr) {
          // This is thrown while the static table in flag_names::Find is being initialized, so
          // that table stays unbuilt and the next look-up tries again and throws again.
          throw std::logic_error("flag name registered twice in one group: " + ToUtf8(e.name));
        }
        slot = Slot{e.name, e.group, e.call};
      }
    }
  }
  // A miss needs no branch of its own: Index then ends on a free slot, whose call is nullptr, and
  // that is the answer for an unknown name.
  Call Find(TextView name, Group group) const { return slots_[Index(name, group)].call; }

 private:
  // The call doubles as the mark of a used slot, so a registered entry must have a non-null call;
  // with nullptr its slot would still count as free and the next entry could take it.
  struct Slot {
    TextView name;  // names are literals
    Group group = Group::kNone;
    Call call = nullptr;  // nullptr for a free slot
  };
  // The slot of name in group, or the free slot where it would go.
  size_t Index(TextView name, Group group) const {
    const size_t mask = slots_.size() - 1;
    // Linear probing that wraps round at the end of the table. Adding the group spreads the
    // entries of one name: "path" under kThree (1) and kOther (3) starts two slots apart. The loop
    // has no end test of its own and relies on the table being at most half full, so that a free
    // slot always turns up.
    for (size_t i = (TextHash()(name) + static_cast<size_t>(group)) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      // Entries are not removed once placed, so reaching a free slot proves that the name is
      // absent from the group. The group is compared before the text because it is the cheaper
      // test.
      if (slot.call == nullptr || (slot.group == group && slot.name == name)) return i;
    }
  }

  // Neither resized nor written after the constructor; look-ups just read it.
  std::vector<Slot> slots_;
};

// Blanks and tabs trimmed, as the configuration file reads names.
Text TrimName(const Text& t) {
  // The kept part is the half-open range from a to b. For a text of blanks alone a runs up to b,
  // the second loop stops at once and the result is empty.
  size_t a = 0;
  size_t b = t.size();
  while (a < b && (t[a] == u' ' || t[a] == u'\t')) ++a;
  while (b > a && (t[b - 1] == u' ' || t[b - 1] == u'\t')) --b;
  return t.substr(a, b - a);
}

// The comparison is case-sensitive, so the caller lowers the haystack first and passes a needle in
// lower case.
bool Contains(const Text& haystack, const char16_t* needle) { return haystack.find(needle) != Text::npos; }

}  // namespace

// One, two, five and more arguments share kOther. A call registered there must therefore tell
// these counts apart itself, or fetch what follows the first argument through Arg.
Group GroupOf(size_t count) {
  switch (count) {
    case 0: return Group::kNone;
    case 3: return Group::kThree;
    case 4: return Group::kFour;
    default: return Group::kOther;
  }
}

Call Find(TextView name, size_t count) {
  // A function-local static: the first call builds the table, the language makes concurrent first
  // calls wait for it, and registration lists are not read again after that.
  static const Table table;
  return table.Find(name, GroupOf(count));
}

// The reference points into args, so it is valid no longer than the vector is.
const Text& Arg(const Args& args, size_t i) {
  if (i >= args.size()) throw ScriptError(kSubscriptOutOfRange);
  return args[i];
}

namespace {

// The value of a text of one to `most` ASCII digits (most <= 9); -1 for any
// other text, which takes the runtime's conversion with its rounding and
// errors.
int32_t Digits(const Text& t, size_t most) {
  // The length test comes before the loop and keeps n from overflowing: nine digits give at most
  // 999999999, which fits an int32_t. It also rejects the empty text, which would otherwise read
  // as 0.
  if (t.empty() || t.size() > most) return -1;
  int32_t n = 0;
  for (const char16_t c : t) {
    // A sign, a blank or a decimal point ends the short cut, so "-1" and "1.5" are left to the
    // caller's conversion.
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c - u'0');
  }
  return n;
}

}  // namespace

// Plain digits take the short way and everything else goes to CByte. "255" is returned directly;
// "300" parses to 300, fails the range test and is handed to CByte, which raises the error; "0255"
// has four digits and is converted there too.
uint8_t ByteArg(const Args& args, size_t i) {
  const Text& a = Arg(args, i);
  const int32_t n = Digits(a, 3);
  return n >= 0 && n <= 255 ? static_cast<uint8_t>(n) : CByte(Variant(a));
}

// Up to nine digits are read directly. "2147483647" has ten, so it goes through CLng although it
// fits, and CLng also decides about negative and fractional texts.
int32_t LongArg(const Args& args, size_t i) {
  const Text& a = Arg(args, i);
  const int32_t n = Digits(a, 9);
  return n >= 0 ? n : CLng(Variant(a));
}

// The settings that hold passwords and keys, in one place: [Database] user
// and pass, [Manage] safecode and signin_secret, and every key of [SMTP],
// [Payment], [SMS] and [Exchange] whose name speaks of a password, a key or
// a secret.
bool IsSecretSetting(const CMS_Main& cms, const Text& strkey) {
  // A slot of the main section (digits alone, the usual key, need no test).
  if (Digits(strkey, 9) >= 0 || IsNumeric(Variant(strkey))) return false;
  // Positions count from 1 and 0 means no dot. For "smtp.pass" dot is 5, so Left takes the four
  // characters "smtp" and Mid starts at 6 with "pass". Further dots stay in the key part.
  const int32_t dot = InStr(strkey, u".");
  if (dot == 0) return false;
  // The section is compared as ini_section returns it, not as the expression wrote it. Trimming
  // and lowering both parts keeps a variant spelling such as " PASS" from slipping past the
  // comparisons below.
  const Text section = LCase(TrimName(cms.ini_section(LCase(Left(strkey, dot - 1)))));
  const Text key = LCase(TrimName(Mid(strkey, dot + 1)));
  if (section == u"database") return key == u"user" || key == u"pass";
  if (section == u"manage") return key == u"safecode" || key == u"signin_secret";
  // These sections match on a part of the key, so a new key such as "api_secret" is covered
  // without a change here. The two sections above compare whole names, and a new secret there has
  // to be added by hand.
  if (section == u"smtp" || section == u"payment" || section == u"sms" || section == u"exchange") {
    return Contains(key, u"pass") || Contains(key, u"key") || Contains(key, u"secret");
  }
  return false;
}

namespace {

// Five or more arguments also reach this function through kOther; they give an empty text, not an
// error. The one-argument form passes the same 1 as the "dirs" entry without arguments. The
// helpers below that switch on the count follow the same pattern.
Text Dirs(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.dirs(a[0], 1);
    case 2: return c.dirs(a[0], ByteArg(a, 1));
    default: return Text();
  }
}

Text Tpl(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.tpl(a[0], Text());
    case 2: return c.tpl(a[0], a[1]);
    default: return Text();
  }
}

Text DirsChn(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.dirs_chn(a[0], 1);
    case 2: return c.dirs_chn(a[0], ByteArg(a, 1));
    default: return Text();
  }
}

// Without a second argument the form is "short"; a given one is passed on as it stands.
Text Md5(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.md5(a[0], u"short");
    case 2: return c.md5(a[0], a[1]);
    default: return Text();
  }
}

Text ChannelItem(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.channel_item(a[0], Text());
    case 2: return c.channel_item(a[0], a[1]);
    default: return Text();
  }
}

Text UserGroup(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return CStr(c.user_group(a[0], 99));
    case 2: return CStr(c.user_group(a[0], ByteArg(a, 1)));
    default: return Text();
  }
}

// The first argument is a number here as well, so a text that is no number raises an error instead
// of giving an empty result.
Text UserGroupConfig(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.user_group_config(ByteArg(a, 0), 0);
    case 2: return c.user_group_config(ByteArg(a, 0), ByteArg(a, 1));
    default: return Text();
  }
}

// A member-array slot. The slot that holds the sign-in value (the last
// one) reads as "", so that no template can show it.
Text User(CMS_Main& c, const Args& a) {
  // Converted before the comparison, so the hidden slot is recognized by its number and not by its
  // spelling: "7" and "07" are the same slot.
  const uint8_t slot = ByteArg(a, 0);
  return slot == c.user_signin_slot() ? Text() : c.user(slot, Text());
}

Text Userid(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return NumText(c.userid(a[0], 0));
    case 2: return NumText(c.userid(a[0], LongArg(a, 1)));
    default: return Text();
  }
}

// The three-argument form of this name is a separate entry under kThree, which supplies the last
// parameter that is fixed at 1 here.
Text Path(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.path(a[0], Text(), 1);
    case 2: return c.path(a[0], a[1], 1);
    default: return Text();
  }
}

Text UserView(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.user_view(a[0], 0);
    case 2: return c.user_view(a[0], ByteArg(a, 1));
    default: return Text();
  }
}

Text UserViews(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.user_views(a[0], u"no data");
    case 2: return c.user_views(a[0], a[1]);
    default: return Text();
  }
}

Text UserViewid(CMS_Main& c, const Args& a) {
  switch (a.size()) {
    case 1: return c.user_viewid(a[0], Text(), 0);
    case 2: return c.user_viewid(a[0], a[1], 0);
    default: return Text();
  }
}

}  // namespace

// The engine core's names.
const std::vector<Entry>& EngineFlagNames() {
  // The group decides what a call may index unchecked: kThree entries may use a[0] to a[2], and
  // kOther entries a[0], since an empty list falls under kNone. The lambdas capture nothing, which
  // is what lets them convert to the plain function pointer Call.
  static const std::vector<Entry> names = {
      // no arguments
      {u"web_cookies", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_cookies(); }},
      {u"web_email", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_email(); }},
      {u"web_name", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_name(); }},
      {u"web_nsort", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_nsort(); }},
      {u"web_url", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_url(); }},
      {u"web_urls", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_urls(); }},
      {u"web_unit", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_unit(Text()); }},
      {u"web_edition", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_edition(); }},
      {u"web_support", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_support(); }},
      {u"file_common", Group::kNone, [](CMS_Main& c, const Args&) { return c.file_common; }},
      {u"redx", Group::kNone, [](CMS_Main& c, const Args&) { return c.redx(); }},
      {u"ukong", Group::kNone, [](CMS_Main& c, const Args&) { return c.ukong(); }},
      {u"dirs", Group::kNone, [](CMS_Main& c, const Args&) { return c.dirs(Text(), 1); }},
      {u"time_now", Group::kNone, [](CMS_Main& c, const Args&) { return c.time_now(); }},
      {u"time_today", Group::kNone, [](CMS_Main& c, const Args&) { return c.time_today(); }},
      {u"web_browse", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_browse(); }},
      {u"web_browse_file", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_browse_file(); }},
      {u"web_browse_url", Group::kNone, [](CMS_Main& c, const Args&) { return c.web_browse_url(); }},
      // three arguments
      {u"tpl_sys", Group::kThree, [](CMS_Main& c, const Args& a) { return c.tpl_sys(a[0], a[1], a[2], 1); }},
      {u"data_att", Group::kThree, [](CMS_Main& c, const Args& a) { return c.data_att(a[0], a[1], a[2]); }},
      {u"path", Group::kThree, [](CMS_Main& c, const Args& a) { return c.path(a[0], a[1], ByteArg(a, 2)); }},
      {u"data_value", Group::kThree, [](CMS_Main& c, const Args& a) { return c.data_value(a[0], a[1], a[2]); }},
      {u"user_viewid", Group::kThree,
       [](CMS_Main& c, const Args& a) { return c.user_viewid(a[0], a[1], ByteArg(a, 2)); }},
      // every other count: the first argument
      {u"common", Group::kOther,
       [](CMS_Main& c, const Args& a) {
         // The key is tested before common is called, so a secret value is not even fetched, and
         // the expression shows an empty text.
         return IsSecretSetting(c, a[0]) ? Text() : c.common(a[0], u"_null");
       }},
      {u"num", Group::kOther, [](CMS_Main& c, const Args& a) { return NumText(c.Num(ByteArg(a, 0))); }},
      {u"nums", Group::kOther, [](CMS_Main& c, const Args& a) { return NumberText(c.nums(ByteArg(a, 0))); }},
      {u"lens", Group::kOther, [](CMS_Main& c, const Args& a) { return NumText(c.lens(a[0])); }},
      {u"em", Group::kOther, [](CMS_Main& c, const Args& a) { return c.em(a[0]); }},
      {u"ico", Group::kOther, [](CMS_Main& c, const Args& a) { return c.ico(a[0]); }},
      {u"img", Group::kOther, [](CMS_Main& c, const Args& a) { return c.img(a[0]); }},
      {u"imgs", Group::kOther, [](CMS_Main& c, const Args& a) { return c.imgs(a[0]); }},
      {u"ip_sys", Group::kOther, [](CMS_Main& c, const Args& a) { return c.ip_sys(ByteArg(a, 0)); }},
      {u"dir", Group::kOther, [](CMS_Main& c, const Args& a) { return c.dir(ByteArg(a, 0)); }},
      {u"web", Group::kOther, [](CMS_Main& c, const Args& a) { return CStr(c.web(ByteArg(a, 0))); }},
      {u"web_unit", Group::kOther, [](CMS_Main& c, const Args& a) { return c.web_unit(a[0]); }},
      {u"data_option_att", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.data_option_att(a[0], Text()); }},
      {u"user_honor", Group::kOther, [](CMS_Main& c, const Args& a) { return c.user_honor(Variant(a[0])); }},
      {u"user_rank", Group::kOther, [](CMS_Main& c, const Args& a) { return c.user_rank(Variant(a[0])); }},
      {u"user", Group::kOther, User},
      // every other count: the first two arguments
      {u"lang", Group::kOther, [](CMS_Main& c, const Args& a) { return c.lang(Arg(a, 0), Arg(a, 1)); }},
      {u"linkurl", Group::kOther, [](CMS_Main& c, const Args& a) { return c.linkurl(Arg(a, 0), Arg(a, 1)); }},
      {u"linkurl_common", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.linkurl_common(Arg(a, 0), Arg(a, 1)); }},
      // every other count: a one- and a two-argument form
      {u"dirs", Group::kOther, Dirs},
      {u"dirs_chn", Group::kOther, DirsChn},
      {u"tpl", Group::kOther, Tpl},
      {u"md5", Group::kOther, Md5},
      {u"channel_item", Group::kOther, ChannelItem},
      {u"user_group", Group::kOther, UserGroup},
      {u"user_group_config", Group::kOther, UserGroupConfig},
      {u"userid", Group::kOther, Userid},
      {u"path", Group::kOther, Path},
      {u"user_view", Group::kOther, UserView},
      {u"user_views", Group::kOther, UserViews},
      {u"user_viewid", Group::kOther, UserViewid},
  };
  return names;
}

// The presentation engine's names.
const std::vector<Entry>& RenderFlagNames() {
  // A name may need several entries: form_option with three arguments passes its own third, while
  // the kOther entry fills in an empty one. The kOther entries that need a second argument fetch
  // it through Arg, because a single argument lands there too.
  static const std::vector<Entry> names = {
      {u"class_option_att", Group::kNone, [](CMS_Main& c, const Args&) { return c.class_option_att(Variant(Text())); }},
      {u"class_linkurl", Group::kThree,
       [](CMS_Main& c, const Args& a) { return c.class_linkurl(a[0], LongArg(a, 1), a[2]); }},
      {u"class_option_att", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.class_option_att(Variant(a[0])); }},
      {u"form_option", Group::kThree, [](CMS_Main& c, const Args& a) { return c.form_option(a[0], a[1], a[2]); }},
      {u"form_option", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.form_option(Arg(a, 0), Arg(a, 1), Text()); }},
      {u"form_element", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.form_element(Arg(a, 0), Arg(a, 1), Text(), Text()); }},
      {u"label_show", Group::kFour,
       [](CMS_Main& c, const Args& a) { return c.label_show(a[0], a[1], a[2], a[3], Text()); }},
      {u"label_flag", Group::kOther, [](CMS_Main& c, const Args& a) { return c.label_flag(Arg(a, 0), Arg(a, 1)); }},
      {u"label_class", Group::kFour,
       [](CMS_Main& c, const Args& a) { return c.label_class(a[0], a[1], a[2], a[3]); }},
      {u"server_option_att", Group::kNone, [](CMS_Main& c, const Args&) { return c.server_option_att(Text()); }},
      {u"server_option_att", Group::kOther,
       [](CMS_Main& c, const Args& a) { return c.server_option_att(Arg(a, 0)); }},
  };
  return names;
}

// The administration console's names.
const std::vector<Entry>& AdminFlagNames() {
  static const std::vector<Entry> names = {
      {u"sys_help", Group::kOther,
       [](CMS_Main& c, const Args& a) {
         // Counts of three and four do not get here: the name has no entry in those groups, so the
         // look-up itself fails for them.
         switch (a.size()) {
           case 1: return c.sys_help(a[0], Text());
           case 2: return c.sys_help(a[0], a[1]);
           default: return Text();
         }
       }},
  };
  return names;
}

}  // namespace zelkor::flag_names
