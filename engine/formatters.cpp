// Formatters and parameter strings: date layouts, random values, the
// items_string reader and editor, URL helpers, number, money, size and
// counter displays, and the hand-over of search conditions to the page
// slots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/lib_search.h"
#include "engine/cms_main.h"
#include "host/codepage.h"
#include "host/datetime.h"
#include "host/random.h"
#include "support/lib_coder.h"

namespace zelkor {

using namespace host;

namespace {

// Largest whole number a double holds exactly: sizes and counts up to it
// are shown.
constexpr double kMaxWhole = 9007199254740992.0;

Text Pad2(int32_t n) { return n < 10 ? u"0" + NumText(n) : NumText(n); }

// v with exactly `decimals` decimals, rounded half away from zero on its
// 15 significant digits (as the runtime held a Double), a leading zero
// before the point and, when grouped, "," between thousands.
Text FormatFixed(double v, int decimals, bool grouped) {
  // NaN and infinity are shown as 0, since the digit handling below needs a finite number.
  if (!std::isfinite(v)) v = 0;
  // The sign is set aside and put back at the end, so rounding works on the magnitude and is the
  // same for both signs.
  const bool negative = v < 0;
  std::string int_part = "0";
  std::string frac;
  if (v != 0) {
    char buf[48];
    // One digit before the point and 14 after it make the 15 significant digits. 1234.5 becomes
    // "1.23450000000000e+03".
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    std::string digits;
    size_t i = 0;
    for (; buf[i] != 'e'; ++i) {
      if (buf[i] != '.') digits.push_back(buf[i]);
    }
    // buf[i] is the 'e', so atoi reads the signed exponent after it. For 1234.5 that is 3, point
    // is 4, and the digits split into "1234" and "50000000000".
    const int point = std::atoi(buf + i + 1) + 1;  // digits before the decimal point
    if (point > 0) {
      int_part = digits.substr(0, std::min<size_t>(digits.size(), static_cast<size_t>(point)));
      // A number with more than 15 digits before the point is filled up with zeros; this appends
      // nothing for smaller ones.
      int_part.append(static_cast<size_t>(point) - int_part.size(), '0');
      if (static_cast<size_t>(point) < digits.size()) frac = digits.substr(static_cast<size_t>(point));
    } else {
      // For 0.05 the exponent is -2 and point is -1, so one zero goes in front of the digits and
      // the fraction starts "050".
      frac = std::string(static_cast<size_t>(-point), '0') + digits;
    }
  }
  bool round_up = false;
  if (frac.size() > static_cast<size_t>(decimals)) {
    // The first dropped digit alone decides. Because the digits were already limited to 15, 2.675
    // at two decimals reads as exactly 2.675 and gives 2.68, even though the stored double lies
    // slightly below it.
    round_up = frac[static_cast<size_t>(decimals)] >= '5';
    frac.resize(static_cast<size_t>(decimals));
  } else {
    frac.append(static_cast<size_t>(decimals) - frac.size(), '0');
  }
  if (round_up) {
    // Both parts are joined so that a carry can cross the decimal point. 9.995 at two decimals
    // gives "999", which turns to "000", gets a leading 1 and splits again into "10" and "00".
    std::string all = int_part + frac;
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[static_cast<size_t>(k)] == '9') all[static_cast<size_t>(k--)] = '0';
    if (k >= 0) {
      ++all[static_cast<size_t>(k)];
    } else {
      all.insert(all.begin(), '1');
    }
    // Split from the right, because the carry may have made the text one digit longer while the
    // number of decimals stays the same.
    int_part = all.substr(0, all.size() - frac.size());
    frac = all.substr(all.size() - frac.size());
  }
  const size_t nonzero = int_part.find_first_not_of('0');
  int_part = nonzero == std::string::npos ? "0" : int_part.substr(nonzero);
  if (grouped) {
    // Inserting from the right leaves the positions still to come unchanged: "1234567" takes a
    // comma at 4, then at 1, and becomes "1,234,567".
    for (int k = static_cast<int>(int_part.size()) - 3; k > 0; k -= 3) int_part.insert(static_cast<size_t>(k), ",");
  }
  std::string out = int_part;
  if (decimals > 0) out += "." + frac;
  // A small negative number that rounds to nothing loses its sign: -0.004 at two decimals gives
  // "0.00".
  const bool zero = out.find_first_not_of("0.,") == std::string::npos;
  if (negative && !zero) out.insert(out.begin(), '-');
  return FromUtf8(out);
}

// A fresh fraction of the generator, stirred with the clock first.
float Draw() {
  Rnd& rnd = ThreadRnd();
  rnd.Stir();
  return rnd.Next();
}

}  // namespace

// ---- dates ----

Text CMS_Main::time_type(const Text& strtim, uint8_t strt) const {
  // An empty time means now; a text that cannot be parsed gives an empty result for every layout.
  double d = 0;
  if (!ParseDate(strtim.empty() ? time_now() : strtim, d)) return Text();
  const DateParts p = SplitDate(d);
  const Text yyyy = NumText(p.year);
  const Text yy = Right(yyyy, 2);
  const Text mo = Pad2(p.month);
  const Text dd = Pad2(p.day);
  const Text hh = Pad2(p.hour);
  const Text mi = Pad2(p.minute);
  const Text ss = Pad2(p.second);
  const Text date = yyyy + u"-" + mo + u"-" + dd;
  const Text hm = hh + u":" + mi;
  const Text hms = hm + u":" + ss;
  const Text cn_date = yyyy + u"年" + mo + u"月" + dd + u"日";
  const Text cn_hm = hh + u"时" + mi + u"分";
  const Text cn_hms = cn_hm + ss + u"秒";
  // Layouts 21 to 28 come in pairs with the same content, the odd one broken by CR LF and the even
  // one by <br>. A number without a case, 1 among them, gets the full date and time.
  switch (strt) {
    case 2: return cn_date + u" " + cn_hms;
    case 3: return mo + u"-" + dd + u" " + hm;
    case 4: return date;
    case 5: return cn_date;
    case 6: return yy + u"-" + mo + u"-" + dd;
    case 7: return mo + u"-" + dd;
    case 8: return hm;
    case 11: return yyyy + mo + dd + hh + mi + ss;
    case 12: return date + u" " + hm;
    case 21: return date + u"\r\n" + hm;
    case 22: return date + u"<br>" + hm;
    case 23: return date + u"\r\n" + hms;
    case 24: return date + u"<br>" + hms;
    case 25: return cn_date + u"\r\n" + cn_hm;
    case 26: return cn_date + u"<br>" + cn_hm;
    case 27: return cn_date + u"\r\n" + cn_hms;
    case 28: return cn_date + u"<br>" + cn_hms;
    case 44: return yyyy + mo + dd;
    case 66: return yy + u"年" + mo + u"月" + dd + u"日";
    case 77: return mo + u"月" + dd + u"日";
    default: return date + u" " + hms;
  }
}

// Month and day are not padded here, unlike in time_type. A value that is no date gives an empty
// Variant instead of a text.
Variant CMS_Main::fmt_date(const Variant& strer) const {
  if (!IsDate(strer)) return Variant();
  const DateParts p = SplitDate(CDate(strer));
  return Text(NumText(p.year) + u"-" + NumText(p.month) + u"-" + NumText(p.day));
}

// ---- random values ----

int16_t CMS_Main::rand_int(uint8_t strnum) const {
  // A fraction of 0.37 with strnum 10 gives 3.7, floor 3 and so 4; the result runs from 1 to
  // strnum.
  const float product = static_cast<float>(strnum) * Draw();
  int32_t n = static_cast<int32_t>(std::floor(product)) + 1;
  while (n > strnum) n /= 2;
  // For strnum 0 the first result is 1, the loop halves it to 0 and this line lifts it back to 1,
  // so the smallest result is 1 for any argument.
  if (n < 1) n = 1;
  return static_cast<int16_t>(n);
}

// Type 0 draws digits and type 2 adds capitals; any other type uses small letters and digits. A
// count of 0 gives an empty text.
Text CMS_Main::rand_var(uint8_t strnum, uint8_t strtype) const {
  const char16_t* alphabet = u"abcdefghijklmnopqrstuvwxyz0123456789";
  if (strtype == 0) {
    alphabet = u"0123456789";
  } else if (strtype == 2) {
    alphabet = u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  }
  const TextView letters(alphabet);
  const auto size = static_cast<int32_t>(letters.size());
  Text out;
  for (int32_t i = 0; i < strnum; ++i) {
    int32_t at = static_cast<int32_t>(std::floor(static_cast<float>(size) * Draw()));
    // The product is a float and could round up to size itself, which would index one past the
    // last letter.
    if (at >= size) at = size - 1;
    out.push_back(letters[static_cast<size_t>(at)]);
  }
  return out;
}

Text CMS_Main::rand_num(const Variant& strnum) const {
  // A count that is no number from 0 to 255 gives no digits.
  if (!IsNumeric(strnum) || strnum.is_empty()) return Text();
  const double n = CDbl(strnum);
  // CByte rounds, so 255.4 still gives 255 while 255.5 would become 256 and overflow. Written as a
  // negated range, the test turns away NaN as well.
  if (!(n >= 0 && n < 255.5)) return Text();
  return rand_var(CByte(strnum), 0);
}

Text CMS_Main::rand_date(int16_t stry) const {
  const int16_t a = rand_int(10);
  const int16_t month = rand_int(12);
  // The month is drawn first because it limits the day. With at most 28 days in February and 30
  // elsewhere the result is always a date that exists; a 31st does not occur. The year lies 1 to
  // 10 after stry.
  const int16_t day = rand_int(month == 2 ? 28 : 30);
  return NumText(stry + a) + u"-" + NumText(month) + u"-" + NumText(day);
}

// ---- items_string ----

Text CMS_Main::item_value(const Text& strer, const Text& stritem, const Text& strp1, const Text& strp2) {
  if (strer.empty() || stritem.empty()) return Text();
  // The parts between separators, scanned in place: the first that begins
  // with the item and then strp2 (letter case aside) gives the rest of it.
  const TextView all(strer);
  size_t from = 0;
  for (;;) {
    // An empty separator makes the whole text one part, and it also keeps the loop from searching
    // for nothing without moving on.
    const size_t end = strp1.empty() ? TextView::npos : FindText(all, strp1, from);
    const TextView part = all.substr(from, end == TextView::npos ? TextView::npos : end - from);
    // The order of the two tests matters: the first proves that the part is at least as long as
    // the item, without which substr could throw. In "a=1|b=2" the item "b" with "=" skips the
    // first part and returns "2" from the second.
    if (StartsWith(part, stritem, TextCompare) && StartsWith(part.substr(stritem.size()), strp2, TextCompare)) {
      return Text(part.substr(stritem.size() + strp2.size()));
    }
    if (end == TextView::npos) return Text();
    // After a trailing separator from equals the length, which substr accepts; that gives one last
    // empty part and the loop ends.
    from = end + strp1.size();
  }
}

Variant CMS_Main::item_mod(const Text& strer, const Text& straction, const Text& strvar, const Text& strp1,
                           const Text& strp2) const {
  if (strvar.empty()) return Variant();
  Text item = strvar;
  // A bare name is completed to name and separator, so the split below always has both sides; its
  // value is then empty.
  if (InStr(item, strp2) == 0) item += strp2;
  const int32_t at = InStr(item, strp2);
  const Text name = Left(item, at - 1);
  const Text value = Mid(item, at + Len(strp2));

  Text out;
  bool found = false;
  auto append = [&](const Text& part) { out = out.empty() ? part : out + strp1 + part; };
  for (const Text& part : Split(strer, strp1)) {
    const int32_t sep = InStr(part, strp2);
    // A part without the inner separator is left out of the rebuilt text.
    if (sep == 0) continue;
    if (EqualsNoCase(Left(part, sep - 1), name)) {
      found = true;
      append(straction == u"del" ? Text() : name + strp2 + value);
    } else {
      append(part);
    }
  }
  // An item that is present gets the new value under any action except "del"; one that is missing
  // is appended for "add" alone.
  if (straction == u"add" && !found) append(name + strp2 + value);
  return out;
}

// ---- URL helpers ----

Text CMS_Main::fmt_url(const Text& strurl, const Text& strkey, const Text& strvalue) const {
  const int32_t q = InStr(strurl, u"?");
  Text path = q > 0 ? Left(strurl, q - 1) : strurl;
  Text query = q > 0 ? Mid(strurl, q + 1) : Text();
  // With an empty key or value the query is kept as it is, and just the path is adjusted below.
  if (!strkey.empty() && !strvalue.empty()) {
    const Text pair = strkey + u"=" + strvalue;
    if (query.empty()) {
      query = u"&" + pair;
    } else {
      Text rebuilt;
      bool matched = false;
      const Text head = strkey + u"=";
      for (const Text& part : Split(query, u"&")) {
        // The "=" belongs to the comparison, so the key "id" does not match "idx=5". A key that
        // occurs twice is replaced in both places.
        if (EqualsNoCase(Left(part, Len(head)), head)) {
          rebuilt += u"&" + pair;
          matched = true;
        } else {
          rebuilt += u"&" + part;
        }
      }
      if (!matched) rebuilt += u"&" + pair;
      query = rebuilt;
    }
    // Each part was added with "&" in front, so one is taken off again. "list?id=1&page=2" with
    // page set to 3 ends as "list/?id=1&page=3".
    if (StartsWith(query, u"&")) query.erase(0, 1);
  }
  // A dot among the last six characters is taken as a file extension: "index.html" stays as it is,
  // while "list" gets a slash.
  if (!EndsWith(path, u"/") && InStr(Right(path, 6), u".") == 0) path += u"/";
  return query.empty() ? path : path + u"?" + query;
}

Text CMS_Main::fmt_urlcode(const Text& strer) const { return fmt_urldecode(strer); }
Text CMS_Main::fmt_urldecode(const Text& strer) const { return LIB_Coder().DeCode(strer); }

Text CMS_Main::fmt_urlencode(const Text& strer) const {
  if (strer.empty()) return Text();
  Text out;
  for (char16_t c : strer) {
    // Characters with a code up to 255 pass unchanged, among them "&", "?" and the blank, so the
    // structure of an address survives and is not escaped either.
    if (AnsiCode(c) > 255) {
      const Text one(1, c);
      out += server_ ? server_->URLEncode(one) : UrlEncode(one);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Text CMS_Main::fmt_abc(const Text& strer) const { return LIB_Coder().CodeABC(strer); }

// ---- numbers ----

Text CMS_Main::fmt_num(const Variant& strnum, uint8_t strn) const {
  // Anything that is no number counts as 0, and more than 8 decimals fall back to 2. The result
  // has no thousands separators.
  const double v = is_num(strnum, 1) ? CDbl(strnum) : 0;
  return FormatFixed(v, strn > 8 ? 2 : strn, false);
}

Text CMS_Main::fmt_money(const Variant& strnum) const { return fmt_num(strnum, 2); }

Text CMS_Main::fmt_emoney(const Variant& strnum, uint8_t strt) {
  const Variant value = IsNumeric(strnum) ? strnum : Variant(0);
  const Text n = fmt_num(value, 1);
  const Text shown = u"<font class=emoney>" + n + u"</font>";
  switch (strt) {
    case 1: return shown;
    case 2: return shown + u" " + web_unit(Text());
    case 3: return shown + u" " + ico(u"emoney");
    default: return n;
  }
}

Text CMS_Main::fmt_price(const Variant& strnum) const {
  // The other overload may write to its second argument, so it needs a variable; 0 leaves the
  // price unreduced.
  Variant percent = 0;
  return fmt_price(strnum, percent);
}

Text CMS_Main::fmt_price(const Variant& strnum, Variant& strpercent) const {
  if (!is_num(strnum, 1)) return FormatFixed(0, 2, false);
  double v = CDbl(strnum);
  // strpercent works both ways: an unusable value is reset to 0 in the caller's variable too.
  if (!is_int(strpercent, 1)) strpercent = 0;
  const double p = CDbl(strpercent);
  // The percentage is the share that remains: 80 turns 50 into 40.00. Zero, negative values and
  // values above 100 leave the price alone.
  if (p > 0 && p <= 100) v = p * v / 100;
  return FormatFixed(v, 2, false);
}

Text CMS_Main::fmt_percent(const Variant& strnum, uint8_t strt, uint8_t strn) const {
  if (!is_num(strnum, 1)) return Text();
  const Text shown = FormatFixed(CDbl(strnum) * 100, strn > 8 ? 2 : strn, true);
  return strt == 0 ? shown : shown + u"%";
}

namespace {

// The whole number of a size or count: a number without fraction, or a
// text of "-" and digits, up to 2^53 either way; 0 for anything else.
double WholeValue(const CMS_Main& cms, const Variant& v) {
  double d = 0;
  if (v.is_number()) {
    d = CDbl(v);
    // Also turns away NaN and infinity, which must not reach the integer casts in the callers.
    if (!std::isfinite(d) || std::floor(d) != d) return 0;
  } else if (cms.is_int(v, 0)) {
    d = CDbl(v);
  }
  return std::fabs(d) <= kMaxWhole ? d : 0;
}

}  // namespace

Text CMS_Main::fmt_filesize(const Variant& strnum) const {
  const double v = WholeValue(*this, strnum);
  // 1536 gives "1.5 K" and 1048576 gives "1.00 M". The unit is chosen before rounding, so 1048575
  // shows as "1,024.0 K". Negative sizes stay in bytes.
  if (v >= 1048576) return FormatFixed(v / 1048576, 2, true) + u" M";
  if (v >= 1024) return FormatFixed(v / 1024, 1, true) + u" K";
  return NumText(static_cast<int64_t>(v)) + u" B";
}

Text CMS_Main::fmt_counter(const Variant& strnum) {
  Text k;
  Text w;
  return fmt_counter(strnum, k, w);
}

Text CMS_Main::fmt_counter(const Variant& strnum, Text& strk) {
  Text w;
  return fmt_counter(strnum, strk, w);
}

Text CMS_Main::fmt_counter(const Variant& strnum, Text& strk, Text& strw) {
  const double v = WholeValue(*this, strnum);
  // Empty unit texts are filled in for the caller as well, so a page that passes the same
  // variables again saves the look-up.
  if (strw.empty()) strw = web_unit(u"wing");
  if (strk.empty()) strk = web_unit(u"kilo");
  // 12345 becomes 1.2345 and shows as 1.2 with strw. As with sizes the unit comes before rounding,
  // so 9999 shows as 10.0 with strk.
  if (v >= 10000) return FormatFixed(v / 10000, 1, true) + strw;
  if (v >= 1000) return FormatFixed(v / 1000, 1, true) + strk;
  return NumText(static_cast<int64_t>(v));
}

Text CMS_Main::fmt_discount(const Text& strdiscount) {
  const Variant value(strdiscount);
  // A text that is no number counts as 100, which means no discount. 85 is shown as 8.5, in tenths
  // of the full price.
  const double v = IsNumeric(value) ? CDbl(value) : 100;
  if (v >= 100) return tpl_chn(u"shop", u"discount_no");
  return tpl_disp(tpl_chn(u"shop", u"discount_yes"), u"num", NumberText(v * 10 / 100));
}

// ---- search hand-over ----

void CMS_Main::fmt_search(const Text& strt1, const Text& strt2) {
  LIB_Search search;
  search.init();
  search.fields = strt1;
  search.fields_num = strt2;
  // Slots 11 and 12 go both ways: their texts are handed to the search here and replaced by its
  // results below. Slots 13 and 14 are just written.
  search.inc_url = CStr(web(11));
  search.inc_sql = CStr(web(12));
  // The object has no page of its own: the request words come from here,
  // cleaned as its load would clean them.
  search.keyword(code_search(search.chr_keyword, 2));
  search.sea_field = code_search(search.chr_sea_field, 2);
  search.sea_term = code_search(search.chr_sea_term, 2);
  search.tim_field = code_search(u"tim_field", 2);
  search.tim_start = code_search(u"tim_start", 2);
  search.tim_end = code_search(u"tim_end", 2);
  // Fields, conditions and request words must be set before this call, and the results are read
  // after it.
  search.search(1, 0);
  web_set(11, search.inc_url);
  web_set(12, search.inc_sql);
  web_set(13, search.keyword());
  web_set(14, search.sea_term);
}

}  // namespace zelkor
