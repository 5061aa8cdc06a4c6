// CMS_Main: the page object. The page host creates one for every page
// request that uses the engine, hands it the page's scripting context
// through OnStartPage and calls OnEndPage when the page ends. It holds the
// whole state of that request; what is shared between requests lives in the
// application store, what belongs to one visitor in the session.
//
//   auto cms = host::CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
//   cms->Zelkor_CMS_Loader();        // configuration, database, channels
//   cms->Zelkor_CMS_Load();          // member page: statistics, visitor
//   ctx.Response()->Write(cms->web_name());
//
// The class is declared here once, its members grouped by unit; each unit is
// defined in its own .cpp under engine/ (and render/, admin/ for the
// presentation and administration members). A member that ends the request
// (the system error page, a redirect) throws host::RequestEnded after it has
// written its answer.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/errors.h"
#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

namespace host {
class Connection;
class Recordset;
}  // namespace host

struct SigninAttempt;

class CMS_Main : public host::Object, public host::PageHooks {
 public:
  CMS_Main();
  ~CMS_Main() override;

  // ---- public variables ----
  Text web_tpl = u"default";                     // template set of the template lookup
  Text file_common = u"Zelkor_CMS_common.ini";   // configuration file in the common directory
  Text sql_tmp;                                  // log of this page's statements
  bool ishealth = true;                          // bad-word filter of the text coders
  uint8_t isdebug = 0;                           // 1 echoes every named statement

  // ---- page object and lifecycle (engine/page_object.cpp) ----
  // Takes the host objects and sets the defaults and the page clock texts.
  void OnStartPage(host::ScriptingContext& context) override;
  // Sets the cookie's expiry and path when a cookie value was written,
  // closes the database connection, ends the response and releases the host
  // objects. Does nothing once the objects are released.
  void OnEndPage() override;
  // Moves the site prefix ("cookies"), the common directory ("common") or the
  // site root ("/" or "."); an empty value changes nothing.
  void set_web(const Text& strt, const Text& strvalue);
  Text web_name() const;
  Text web_url() const;
  Text web_email() const;
  Text web_cookies() const;
  Text web_tit() const;
  void web_tit(const Variant& value);
  Text web_tit_fir() const;
  void web_tit_fir(const Variant& value);
  Text web_nsort() const;
  void web_nsort(const Variant& value);
  void page_power(const Text& value);
  bool page_check() const;
  void num_space(uint8_t value);
  void len_width(int16_t value);
  void len_user_ary(uint8_t value);
  // The include templates "redx" and "ukong" of the set "common".
  Text redx();
  Text ukong();
  Text time_today() const;
  Text time_now() const;
  float time_exec() const;
  Text web_edition() const;
  Text web_support() const;
  Text web_script_name() const;
  Text web_file() const;
  Text web_urls() const;
  Text web_browse() const;
  Text web_browse_file() const;
  Text web_browse_url() const;
  Text web_http() const;
  Text web_server(const Text& strer) const;
  uint8_t user_space() const;
  uint8_t user_read() const;
  void user_read(uint8_t value);

  // ---- loader and configuration (engine/loader.cpp) ----
  void Zelkor_CMS_Loader(const Text& stritems = Text());
  void Zelkor_CMS_Reload(const Text& stritems = Text());
  void Zelkor_CMS_Load_common();
  void Zelkor_CMS_Load();
  Text ini_section(const Text& strsection = Text()) const;
  // Reads (strvalue "_null") or writes a configuration key: a number names a
  // slot of the main section, "section.key" any other key.
  Text common(const Text& strkey, const Text& strvalue = u"_null");
  Variant web(uint8_t strnum) const;
  void web_set(uint8_t strnum, const Variant& strvar, uint8_t strt = 0);
  double nums(uint8_t strnum) const;
  uint8_t Num(uint8_t strnum) const;
  uint8_t datatype() const;

  // ---- state store: cookie, application store, session (engine/state_store.cpp) ----
  Variant cookies_get(const Text& strname) const;
  void cookies_set(const Text& strname, const Variant& strvalue);
  void cookies_del(const Text& strname);
  void cookies_path(const Text& strDir = Text());
  void cookies_expires(const Text& strtype = u"yes");
  void cookies_load(uint8_t& strnum);
  void cookies_delete();
  Variant cache_get(const Text& strname) const;
  void cache_set(const Text& strname, const Variant& strvalue);
  void cache_del(const Text& strname);
  Variant cache_init_get(const Text& strname) const;
  void cache_init_set(const Text& strname, const Variant& strvalue);
  void cache_init_del(const Text& strname);
  void cache_delete(const Text& strer = Text());
  bool is_cache(const Text& strname) const;
  bool is_caches(const Text& strname) const;
  int32_t cache_count() const;
  int32_t cache_counts() const;
  Variant session_get(const Text& strname) const;
  void session_set(const Text& strname, const Variant& sessionvar);
  void session_del(const Text& strname);
  Text session_id() const;
  int32_t session_count() const;
  int32_t session_counts() const;

  // ---- system error page (engine/sys_error.cpp) ----
  // Ends the request: with strt 1 redirects to strer, otherwise replaces the
  // page with the site's error page showing strer. Never returns.
  [[noreturn]] void sys_error(const Text& strer, uint8_t strt = 0);

  // ---- templates and language packs (engine/templates.cpp) ----
  // Language string strname of pack strfile ("" when absent); a non-empty
  // strcachename is the data-file store's cache name ("no": read fresh).
  Text lang(const Text& strfile, const Text& strname, const Text& strcachename = Text());
  // Include template (tpl) or channel template (tpl_chn): with one argument
  // template strsort of the sort "common", with two template strer of the
  // sort strsort; names without letter case. "" when absent.
  Text tpl(const Text& strsort, const Text& strer = Text());
  Text tpl_chn(const Text& strsort, const Text& strer = Text());
  // System template stritem "_" strer of sort strsort (the sort "web" with
  // an empty group uses web_tpl): CR LF and its text column 3 + strt; ""
  // when absent or strsort or strer is empty.
  Text tpl_sys(const Text& strsort, const Text& stritem, const Text& strer, uint8_t strt = 1);
  // str1 as text with every flag "{$" str2 "}" (tpl_disp) or every str2
  // (disp) replaced by str3, letter case counting.
  Text tpl_disp(const Variant& str1, const Text& str2, const Text& str3) const;
  Text disp(const Variant& str1, const Text& str2, const Text& str3) const;
  // The same on a text handed over (an rvalue Text), replaced in place:
  // pages that fill many flags of one template in turn copy it no more.
  template <class T, std::enable_if_t<std::is_same_v<T, Text>, int> = 0>
  Text tpl_disp(T&& str1, const Text& str2, const Text& str3) const {
    fill_flag(str1, str2, str3);
    return std::move(str1);
  }

  // ---- request readers and validators (engine/readers.cpp) ----
  // Readers with a source switch strt read the posted form field named by
  // their text argument (1), the query-string field (2) or take the text
  // itself (any other value). None fails on bad input: what cannot be read
  // gives 0, "" or false.
  //
  // True when the text form of strvar is a whole number written with "-"
  // and digits only; with strt 1 its whole part must also lie in
  // -2147483646..2147483647.
  bool is_int(const Variant& strvar, uint8_t strt = 1) const;
  // As is_int, but decimals are allowed ("1e3" is rewritten as a decimal).
  bool is_num(const Variant& strvar, uint8_t strt = 1) const;
  // True for a year-month-day date (four-digit year, "-" separators),
  // optionally with a time.
  bool is_date(const Text& strer) const;
  // A whole number from the source; 0 when it is none. With strval 0 or
  // more a negative number gives strval; with strval negative negatives
  // pass and the range check is off.
  int32_t code_int(const Text& strer, uint8_t strt = 0, int32_t strval = 0) const;
  int32_t code_ints(const Text& strer, uint8_t strt = 0) const;
  // As code_int for numbers with decimals (strval above -1 replaces
  // negatives and checks the range).
  double code_num(const Text& strer, uint8_t strt = 0, double strval = 0) const;
  double code_nums(const Text& strer, uint8_t strt = 0) const;
  // code_int of the query-string field by default, negatives as 0.
  int32_t code_id(const Text& strer, uint8_t strt = 2) const;
  // The comma list of the source keeping only whole numbers in range
  // (code_selid) or every non-empty item (code_sel), items trimmed.
  Text code_selid(const Text& strer = u"sel_id", uint8_t strt = 1) const;
  Text code_sel(const Text& strer, uint8_t strt = 1) const;
  // The text form of strer; "" for Empty, Null and "".
  Text code_str(const Variant& strer) const;
  // The query-string field strer, trimmed; with strsql 1 escaped for SQL
  // and without ";".
  Text code_query(const Text& strer, uint8_t strsql = 0);
  // The posted form field strer, trimmed; with strsql 1 escaped for SQL.
  Text code_form(const Text& strer, uint8_t strsql = 0);
  // The source value trimmed, cut to strcut display columns (strd appended
  // when cut) and, with strsql 1, escaped for SQL.
  Text code_admin(const Variant& strer, int32_t strcut = 0, uint8_t strsql = 0, uint8_t strt = 1,
                  const Text& strd = Text()) const;
  // The text fit to stand between apostrophes in a statement and in a
  // named-query parameter text: every "$$$" removed, every "'" doubled.
  Text code_sql(const Text& strer, uint8_t strt = 1) const;
  // As code_admin for multi-line texts: line ends at both edges and blanks
  // at the end are trimmed, inner line breaks and leading blanks stay.
  Text code_remark(const Text& strer, uint8_t strsql = 0, int32_t strcut = 0, uint8_t strt = 1,
                   const Text& strd = Text()) const;
  // True for a POST whose referer is a page of this site: the request's
  // scheme, host and port (the Host header's; no port means the scheme's
  // default), letter case counting.
  bool chk_post() const;
  // True when the posted field "_chk" is "yes" and, with strt 1, chk_post.
  bool chk(uint8_t strt = 1) const;
  // The member-name, password, plain-word and e-mail rules; with strt 1
  // the length limits apply.
  bool chk_name(const Text& strer, uint8_t strt = 1) const;
  bool chk_pass(const Text& strer, uint8_t strt = 1) const;
  bool chk_user(const Text& strer, uint8_t strt = 1) const;
  bool chk_email(const Text& strer, uint8_t strt = 1) const;
  // False when the text holds a bad word or a reserved name.
  bool chk_health(const Text& strer);

  // ---- database access (engine/db_access.cpp) ----
  // Runs a statement on the page's connection (opened by the first one):
  // strtype 0 drops any result, 1 returns the recordset, any other value
  // runs nothing. Every call is logged in sql_tmp and counted.
  Variant exec(const Text& strsql, uint8_t strtype = 0);
  // One number: a whole statement (strfield empty), or built from a table,
  // a field, a where text and an order text or the words max/min/count/sum.
  // 0 when there is no record or the value is not numeric.
  double exec_num(const Text& strdata, const Text& strfield = Text(), const Text& strwhere = Text(),
                  const Text& strorder = Text());
  // The result as a data_table (row 0 the lower-case column names), the
  // text "null" for no records, Empty for an empty statement.
  Variant exec_array(const Text& strsql);
  // Opens the caller's recordset on the page's connection with lock type
  // strnum and cursor type strnum0 (ADO's numbers).
  void exe_conn(Variant& strobjrs, const Text& strsql, uint8_t strnum = 1, uint8_t strnum0 = 1);
  // Makes connobj the connection later statements run on.
  void conn_set(const std::shared_ptr<host::Object>& connobj);

  // ---- named query table (engine/named_query.cpp) ----
  // The statement of key strkey for the configured database kind with the
  // parameters of strquery (name=value pairs joined by "$$$") filled in; ""
  // for an unknown key or one without a form for this kind.
  Text sql_plus(const Text& strkey, const Text& strquery = Text());
  // Builds the named query table (built in, or the data file when
  // [Database] plus is "xcml"), stores it as cfg_dataplus and returns it.
  Variant SQL_Plus_array();

  // ---- text coders (engine/text_coders.cpp, engine/text_coders_input.cpp) ----
  // Display escapes. While ishealth is true code_html, code_text and
  // code_js pass the text through code_health first; a width of 0 or less
  // means no cut. code_html: "<", ">", "'", the double quote and blank as
  // entities; strt 1 or 9 joins the lines, 2 keeps them as "<br>".
  Text code_html(const Variant& strer, uint8_t strt = 1, int32_t strcut = 0, const Text& strd = u"...");
  // Trailing blanks removed, quotes, "<", ">" as entities, TAB/LF/CR as
  // "&nbsp;".
  Text code_word(const Text& strer);
  // Plain text out of rich text: strt 0 drops HTML tags and bracket codes,
  // 1 keeps bracket codes, 2 keeps HTML tags; then escaped and cut to
  // strcute columns (never inside an entity it wrote).
  Text code_text(const Text& strer, uint8_t strt = 0, int32_t strcute = 0, const Text& strd = u"...");
  // strt not 0: escaped for a script string; 0: escaped as one HTML line.
  Text code_js(const Text& strer, int32_t strt = 1, int32_t strcut = 0, const Text& strd = u"...");
  // The source value without "'", "%", "*", ";", "=", "&" and double quotes.
  Text code_search(const Text& strer, uint8_t strt = 0) const;
  // Bad words replaced by their replacements (while ishealth is true).
  Text code_health(const Text& strer);
  // Display width: double-byte characters count 2.
  int32_t code_len(const Text& strer) const;
  // The directory form of a URL ("news" -> "news/"); a blank text with
  // strt 1 gives the site root.
  Text code_url(const Text& strer, uint8_t strt = 0) const;
  // Cut to strnum display columns, strd appended when cut; "" for a width
  // of 0 or less. code_cute weighs a double-byte character as two units.
  Text code_cuted(const Text& strer, int32_t strnum, const Text& strd = u"...") const;
  Text code_cute(const Text& strer, int32_t strnum, const Text& strd = u"...") const;
  // Line ends and blanks trimmed at the end (strt 1), also line ends at the
  // start (2), also blanks and line ends at the start (3 or more); strt 0
  // changes nothing.
  Text code_trim(const Text& strer, uint8_t strt = 1) const;
  void code_swap(Variant& strer1, Variant& strer2) const;
  // CDATA wrapping for xcml values (code_xml is XML_EnCode).
  Text code_xml(const Text& strer) const;
  Text XML_EnCode(const Text& strer) const;
  Text XML_DeCode(const Text& strer) const;
  // Escapes for form fields and the HTML editor; strt 1 also turns TAB,
  // LF and CR into "&nbsp;". code_input_editor: strcod 1 as a textarea,
  // 2 as a script string, other values unchanged.
  Text code_input_txt(const Text& strer, uint8_t strt = 0) const;
  Text code_input_text(const Variant& strer, uint8_t strt = 0) const;
  Text code_input_textarea(const Variant& strer, uint8_t strt = 0) const;
  Text code_input_editor(const Variant& strer, uint8_t strcod = 1, uint8_t strt = 0) const;
  Text code_input_space(const Text& strer) const;
  // Emoticon codes "[" key digits "]" replaced from the emoticon table.
  Text code_em(const Text& strer);
  // LIB_Coder's md5 ("short": the 16-character short digest).
  Text md5(const Text& strer, const Text& strsort = u"short") const;
  // The sign-in value: HMAC-MD5 of the text's code-page bytes under the
  // site's sign-in secret, 32 lower-case hex characters; "" for Empty,
  // Null and "". Compare sign-in values with host::SameText.
  Text pass_encrypt(const Variant& strer);
  // The text unchanged: a sign-in value is never decoded.
  Text pass_decrypt(const Variant& strer) const;
  // "cms" text "ent", and back.
  Text ent_encrypt(const Text& strer) const;
  Text ent_decrypt(const Text& strer) const;

  // ---- formatters and parameter strings (engine/formatters.cpp) ----
  // The date text strtim (the page's now text when empty) in layout strt;
  // "" when it is no date.
  Text time_type(const Text& strtim, uint8_t strt = 1) const;
  // Random values, the generator stirred with the clock before each draw.
  Text rand_num(const Variant& strnum) const;
  int16_t rand_int(uint8_t strnum) const;
  Text rand_var(uint8_t strnum, uint8_t strtype = 1) const;
  Text rand_date(int16_t stry = 1900) const;
  // The value of item stritem of an items_string (names without case, the
  // first match wins); "" when absent.
  Text item_value(const Text& strer, const Text& stritem, const Text& strp1 = u";", const Text& strp2 = u"=");
  // The items_string with the item of strvar ("name=value") changed,
  // deleted (straction "del") or added when absent ("add"); Empty for an
  // empty strvar.
  Variant item_mod(const Text& strer, const Text& straction, const Text& strvar, const Text& strp1 = u";",
                   const Text& strp2 = u"=") const;
  Text fmt_abc(const Text& strer) const;
  // The URL with query item strkey set to strvalue (added when absent).
  Text fmt_url(const Text& strurl, const Text& strkey = Text(), const Text& strvalue = Text()) const;
  Text fmt_urlcode(const Text& strer) const;
  Text fmt_urldecode(const Text& strer) const;
  // Double-byte characters URL-encoded, every other character unchanged.
  Text fmt_urlencode(const Text& strer) const;
  // Year-month-day of a date; Empty when it is no date.
  Variant fmt_date(const Variant& strer) const;
  Text fmt_discount(const Text& strdiscount);
  // Numbers with strn decimals (0 for a value that is no number in range).
  Text fmt_num(const Variant& strnum, uint8_t strn = 2) const;
  Text fmt_money(const Variant& strnum) const;
  Text fmt_emoney(const Variant& strnum, uint8_t strt = 0);
  // The price after a discount percentage 1..100; a strpercent that is no
  // whole number is set to 0 in the caller's variable.
  Text fmt_price(const Variant& strnum) const;
  Text fmt_price(const Variant& strnum, Variant& strpercent) const;
  Text fmt_percent(const Variant& strnum, uint8_t strt = 1, uint8_t strn = 2) const;
  // Sizes in B, K and M and counts with the kilo and ten-thousand units,
  // for whole numbers up to 2^53. fmt_counter sets an empty strk or strw
  // to the site's unit in the caller's variable.
  Text fmt_filesize(const Variant& strnum) const;
  Text fmt_counter(const Variant& strnum);
  Text fmt_counter(const Variant& strnum, Text& strk);
  Text fmt_counter(const Variant& strnum, Text& strk, Text& strw);
  // Builds the search condition from the query-string words over the
  // searchable columns strt1 (numeric columns strt2) and hands it to the
  // page slots: web(11) URL part, web(12) SQL condition, web(13) keyword,
  // web(14) search term.
  void fmt_search(const Text& strt1, const Text& strt2);

  // ---- site paths and directories (engine/site_paths.cpp) ----
  // Mode 1 (strt not 0) with a name: the URL directory of the name from
  // setting "15" ("" past the list); otherwise the site path of the name
  // ("common", "upload", "xml", "style", "data", "inc", "lang", "tpl",
  // "mod"; the site root for any other name).
  Text dirs(const Text& strer = Text(), uint8_t strt = 1) const;
  // Entry strnum of setting "15"; "" past the list.
  Text dir(uint8_t strnum) const;
  // The disk path of file strer of kind strt ("tpl", "tplc", "mod", "modc",
  // "data", "lang"): strtype 1 under the kind's directory, 5 under the site
  // root, 9 "dir/" strer relative to the page, others strer relative to the
  // page. A disk path comes back unchanged; "" for "".
  Text path(const Text& strer, const Text& strt = Text(), uint8_t strtype = 1) const;
  // The site path of strer by numbered kind: 1 upload, 2 include, 3 data,
  // 4 language, 5 template, 6 module directory, 9 site root, others strer.
  Text dir_file(const Text& strer, uint8_t strtype = 9) const;
  // dir_file mapped to a disk path; a disk path unchanged, "" for "".
  Text dir_file_mappath(const Text& strer, uint8_t strtype = 0) const;
  // The channel's setting url (strt not 0) or dir (strt 0); strer empty
  // means the current channel.
  Text dirs_chn(const Text& strer = Text(), uint8_t strt = 1) const;

  // ---- file helpers (engine/file_helpers.cpp) ----
  // The text file strer of kind strtype (9 counts as 0) read line by line
  // and joined by CR LF; "" when it cannot be read. Counts one file read.
  Text file_get(const Text& strfile, uint8_t strtype = 0, uint8_t strt = 1);
  // Writes the content without leading and trailing line ends, followed
  // by one CR LF. Write errors reach the caller.
  void file_create(const Text& strfile, const Text& strcontect, uint8_t strtype = 0);
  // Copy (strcopytype not 0 keeps an existing target), delete, create one
  // directory, create a chain, remove an empty directory; nothing reported.
  void file_copy(const Text& strfile1, const Text& strfile2, uint8_t strtype = 0, uint8_t strcopytype = 0);
  void file_delete(const Text& strfile, uint8_t strtype = 0);
  void dir_create(const Text& strDir, uint8_t strtype = 0);
  void dir_created(const Text& strDir, uint8_t strtype = 0);
  void dir_delete(const Text& strDir, uint8_t strtype = 0);
  // strer without CR and LF at both ends.
  Text file_trim_vbcrlf(const Text& strer) const;
  // Of a file name: strt 2 the name, 0 the name without its extension,
  // others the extension in lower case; "" for a name without ".".
  Text file_apart(const Text& strer, uint8_t strt = 1) const;

  // ---- data-file store (engine/data_store.cpp) ----
  // The data_table of a data key ("data.", "lang.", "modc.", "tplc." and a
  // path) or a file path, flag-evaluated and parsed, kept in the
  // application store under the cache name (default from the key; "", "no"
  // and "not" keep nothing, "not" does not evaluate). Empty when the file
  // gives no table.
  Variant data_array(const Text& strer, const Text& strcachename = Text());
  // One cell of a data file ("source=cachename"; a bare name is "data."):
  // the row whose key column equals stritem ("column=value" names it),
  // the next column or the column strer. "" when none.
  Text data_value(const Text& strdata, const Text& stritem, const Text& strer = Text());
  // Column 2 of the record of "data.sys_default" whose column 1 is strer.
  Text data_default(const Text& strer);
  // The records' cells joined by strs1, the records by strs2.
  Text data_att(const Text& strer, const Text& strs1, const Text& strs2);
  // The option_list of an option file, memoised in the application store.
  Text data_option_att(const Text& strer, const Text& strfield = Text());
  // The page-bar template "tplc.pagecute/" strer ("default") as a
  // tree_array ending with "versiontype"; not an array without a table.
  Variant data_pagecute(const Text& strer = Text(), const Text& strcachename = Text());
  // Writes a data_table as the xcml data file of a data key; the store's
  // entry stays. Invalid procedure call (5) for a key under 5 characters.
  void data_update(const Text& strer, const Variant& strary);
  // Writes a data_table to the response as an HTML table, cells unescaped.
  void data_array_table(const Variant& strer);

  // ---- flag expression evaluator (engine/flag_dispose.cpp) ----
  // strer as text with every flag expression replaced by its result, each
  // distinct one evaluated once; "" for Null. An expression whose name is
  // not offered gives its inner text; one that fails gives its inner text
  // and "[Flag Dispose Err: " description "]".
  Text flag_dispose(const Variant& strer);
  // The same for a text, without first making it a Variant.
  Text flag_dispose(const Text& strer);
  Text flag_dispose(const char16_t* strer) { return flag_dispose(Text(strer)); }

  // ---- channel registry (engine/channels.cpp) ----
  // "" gives the whole channel table; a channel key that channel's row as a
  // tree_array; an unknown key Empty.
  Variant channel(const Text& strnsort = Text()) const;
  // One cell of the registry: channel_item(item) for the current channel,
  // channel_item(channel, item) for another; "dirs" gives the site path of
  // the channel's directory.
  Text channel_item(const Text& stritemname, const Text& strnsort = Text()) const;
  // Loads one record of a channel's table into the record-page slot; True
  // when exactly one record was found.
  bool channel_view(const Text& strfield, const Text& strdataname = Text(), int32_t strid = 0);
  Variant channel_view_item(const Text& strer) const;
  bool isCloneType(uint8_t strtype) const;
  uint8_t getCloneType(const Text& strnsort) const;
  Text getCloneNsort(uint8_t strtype, const Text& strnsort = Text()) const;

  // ---- statistics row (engine/statistics.cpp) ----
  // "config" (any letter case) re-reads slots 0..10 of the page's row from
  // the database, stopping the page with err_config when there is no row;
  // "user_honor" loads the honour table. Any other name does nothing.
  void web_load(const Text& strer);
  // Reads or changes one named part of the statistics row (the name in
  // any letter case). Counters take a number (negatives and fractions as
  // 0) and read as whole numbers; the other named slots take any non-empty
  // value ("null" empties them); "chn"/"channel" read one channel's count,
  // "update_user" the update list (add=, del=, sea= or a whole new list),
  // "_update" stores the page's row, "_data" returns it. A write returns
  // Empty and stores the row; an unknown name returns Empty.
  Variant web_config(const Text& strer, const Variant& strvalue = Text());

  // ---- member groups, ranks and powers (engine/member_groups.cpp) ----
  // Cell (strn, strt) of the group table; Empty outside it.
  Variant user_groups(uint8_t strn, uint8_t strt) const;
  // A cell of a group: column by number or exact name (column 0 when there
  // is none), group by id over every record (99: the current member's
  // group); an unknown group gives row 0, the column names.
  Variant user_group(const Text& strcol, uint8_t strgid = 99) const;
  // Setting strcol (1..100; above 100 reads 1) of group strgid (0: the
  // current member's group); a guest or an unknown group reads the
  // setting's own number.
  Text user_group_config(uint8_t strcol, uint8_t strgid = 0) const;
  // True when group strgroupid (255: the visitor's own, 0 for a guest) is
  // in the power's group list: the list of the power table's key strpower,
  // or strpower itself read as ids joined by "."; an empty list allows all.
  bool user_power_check(const Text& strpower, uint8_t strgroupid = 255) const;
  // Digit strn (1..50) of the 50 member flags strer (web(25) when empty);
  // 0 for anything else.
  uint8_t user_p(uint8_t strn, const Text& strer = Text()) const;
  // The rank (1..80, higher ranks as 80) as sun, moon and star pictures;
  // "" for a rank below 1 or no number.
  Text user_rank(const Variant& strrank) const;
  // The pictures of the honour keys of a comma list, in order; unknown
  // keys add nothing.
  Text user_honor(const Variant& strhonor);

  // ---- client identification and address shield (engine/client_id.cpp) ----
  // strt 1: the visitor's agent text (first 250 characters), other values
  // the address; both taken from the request once per session and kept
  // there. An agent text holding a word that could smuggle SQL becomes a
  // fixed replacement agent, an address that is no dotted IPv4 address
  // "127.1.1.1". The agent text may still hold other quotes or "$$$":
  // escape it (code_sql) before it goes into SQL or a named-query text.
  Text ip_sys(uint8_t strt = 0);
  // False when the agent text names an offline downloader (agent_deny).
  bool ip_sys_agent();
  // The address as a viewer of level struserp may see it (switch 6 of
  // setting "09": 0 whole, 1 the first two parts, other values all stars;
  // level 2 or more sees it whole). A text that is no four-part address
  // comes back unchanged.
  Text ip_view(const Text& strip, uint8_t struserp) const;
  // strtpl (the system template "browse_os" when it names neither flag)
  // with "{$os}" and "{$browse}" filled with the system and browser of
  // the agent text strsys; "" for an empty strsys.
  Text ip_sys_view(const Text& strsys, const Text& strtpl = Text());
  // The keys of a sign-in of account strname of kind strkind ("member",
  // "manager") on this site from the request's own client address, for
  // the guessing limit of engine/signin_limiter.h.
  SigninAttempt signin_attempt(const Text& strkind, const Text& strname);

  // ---- script output (engine/script_output.cpp) ----
  // Writes a script block: with strt 0 an alert of strer (any other number
  // writes strer as script code), then closing the window (strurl
  // "close"), going back ("back") or going to strurl. A strt that is no
  // number raises Type mismatch.
  void js_put(const Text& strer, const Text& strurl = Text(), const Text& strt = u"0");
  // Writes a script include of strer, with strt 1 under the style directory.
  void js_src(const Text& strer, uint8_t strt = 1);

  // ---- posting interval and verification code (engine/verify_code.cpp) ----
  // True when the visitor may post (strt 1: search) now: no interval is
  // set, there is no mark, or more than the interval has passed since it.
  // Stores the page time as the new mark unless no interval is set.
  bool put_space(int16_t strt = 0);
  // The posting (strt 1: search) interval in whole seconds.
  int32_t put_space_num(int16_t strt = 0) const;
  // Sets the form kind of this page ("register", "login", "search" or any
  // other): when its switch is on, the code is on and its key is "vc_"
  // and the kind; otherwise nothing changes.
  void val_sort(const Text& value);
  // True when the switch of kind strvar (the kind of val_sort when empty)
  // is on; False without a kind.
  bool is_valcode(const Text& strvar = Text()) const;
  // True when no code is asked for, or the typed code (strer, else the
  // posted field "_valcode") matches the current one; it stays valid until
  // val_end. Never fails.
  bool val_chk(const Text& strer = Text());
  // Ends the current code so that it no longer matches.
  void val_end();
  // The code kept under store name strer (the current key when empty). A
  // code sealed in the cookie cannot be read back: only the code this page
  // made is known, "" otherwise.
  Text val_get(const Text& strer = Text());
  // Makes and keeps a new four-digit code under "vc_" strvar (the current
  // key when empty; "" with no key and the code off) and returns it: strt
  // 0 as digits, 2 as a hidden field "_valcode", 3 through the include
  // template "valcode_s", other values (9 as 1) through "valcode".
  Text val_code(uint8_t strt = 1, const Text& strvar = Text());

  // ---- channel links and URL rewriting (engine/channel_links.cpp) ----
  // The URL of a channel item from the channel's patterns (url_rewrite while
  // it holds "exec=yes", otherwise url_base) and the link items (action,
  // page, classid, id, nsort and the patterns' own flags); "" without a
  // pattern.
  Text linkurl(const Text& strnsort, const Text& stritems);
  // The link of an item into a shared channel (the review channel), or a
  // whole anchor tag when the items carry a title.
  Text linkurl_common(const Text& strnsort, const Text& stritems);
  // " target=" and the target word ("1" and "." mean blank), or "".
  Text linkurl_target(const Text& strtarget) const;
  // A class attribute for a name beginning "h_", otherwise a style attribute.
  Text linkurl_style(const Text& strstyle) const;

  // ---- pictures, icons, units and limits (engine/pictures.cpp) ----
  // Forbids caching of the page: expired a day ago, expiry 0 minutes,
  // cache control "no-cache" and the header "Pragma: No-Cache".
  void no_cache();
  // Icon tags of the small picture strer ".gif": img and ico from the skin
  // URL directory's "small/", imgs and icos from the page's
  // "images/small/s_"; strtit, when given, becomes the title attribute.
  // img and imgs end with "&nbsp;" after the tag.
  Text img(const Text& strer, const Text& strtit = Text()) const;
  Text ico(const Text& strer, const Text& strtit = Text()) const;
  Text imgs(const Text& strer, const Text& strtit = Text()) const;
  Text icos(const Text& strer, const Text& strtit = Text()) const;
  // The tag of emotion picture strer ".gif" under the img URL directory.
  Text em(const Text& strer) const;
  // The URL of a stored picture: full URLs and paths from "/" unchanged, a
  // path under the upload directory from the site root, any other under
  // the upload URL directory; "" gives its "no_pic.gif".
  Text pic_url(const Text& strer) const;
  // The picture tag of a record of channel strnsort (the current one when
  // empty): items picw and pich (0: the channel's pic_width, pic_height)
  // scaled by picm (1 unless above 0), halves to even, and title. A scaled
  // size outside the 16-bit range raises Overflow.
  Text pic(const Text& strnsort, const Text& strer, const Text& stritems = Text());
  // A length or limit by its exact name; 99 for any other name.
  int32_t lens(const Text& strer) const;
  // The display text of unit strer ("emoney" when empty) from the data
  // file sys_unit, names without letter case; "" when none.
  Text web_unit(const Text& strer = Text());

  // ---- member identity (engine/member_identity.cpp) ----
  // Identifies the visitor with a forced re-read of the member's row; a
  // guest is sent to the sign-in page (strt 1: with this page's address
  // in the query string, other values but 0: kept in the session as
  // old_url) and the request ends there. strt 0 only identifies.
  void is_login(uint8_t strt = 1);
  // Empties the sign-in subkeys login_id and login_password (strtype 1
  // first writes time_load, the page time minus 5 seconds).
  void user_login_clear(uint8_t strtype = 0);
  // The steps after sign-in ("login": the guest's online row goes and the
  // next page starts a visit) and sign-out ("logout": cookies cleared, the
  // member's online row and session array removed). Other words: nothing.
  void user_login_dispose(const Text& strer);
  // Draws a new sign-in key for member struserid from the secret random
  // source, keeps its digest in the member's row (column u_signin) and
  // writes the key to the cookie subkey login_key. From then on only a
  // cookie with this key signs the member in; sign-out drops it.
  void user_login_key(int32_t struserid);
  // The member id of name struser (struserid > 0 or a valid name runs the
  // look-up); 0 when unknown.
  int32_t userid(const Text& struser, int32_t struserid = 0);
  // The name of member struserid (or of a valid name struser); "" when
  // unknown.
  Text username(int32_t struserid, const Text& struser = Text());
  bool isuser() const;
  // A member of grade 10.
  bool isadmin() const;
  // Slot strnum of the member array as text; with a value, sets the slot,
  // keeps the array in the session and returns "". "" for a guest and past
  // the last slot.
  Text user(uint8_t strnum, const Text& strvalue = Text());
  // A member with a timed membership that has not ended.
  bool user_timed() const;
  // The member-array slot that holds the sign-in value (the last one);
  // flag expressions read it as "".
  uint8_t user_signin_slot() const;

  // ---- who-is-online list (engine/online.cpp) ----
  // Member pages call it after Zelkor_CMS_Load and after setting the page
  // title, channel, item id (web(7)) and required power: finds the member's
  // group, checks the page power into page_check, and on a visit step
  // registers or refreshes the visitor's online row and the online figures;
  // then removes stale rows once per time-out for the whole site. Database
  // errors reach the page.
  void Zelkor_CMS_Load_Online();

  // ---- member mail, avatar and member links (engine/member_mail.cpp) ----
  // Whether member strusername can receive site mail: the member's id, 0
  // for a refused name or an unknown member, and with strt not 0 also -1
  // when the member's group receives no mail (capacity, group setting 36,
  // below 1) and -2 when the mailbox holds as many mails as that.
  int32_t user_mail_check(const Text& strusername, uint8_t strt = 1);
  // Stores a site mail from strsenduser to strusername: 1 when stored, 0
  // for a refused sender or recipient name, or the refusal of
  // user_mail_check (strischeck 1 checks that the member exists, 2 and
  // above also the mailbox; 0 checks only the name). strtim is used when
  // it is a date, otherwise the page time. On Access the recipient's
  // new-mail counter rises by one. Database errors reach the caller.
  int32_t user_mail_send(const Text& strsenduser, const Text& strusername, const Text& strtopic,
                         const Text& strremark, const Text& strtim, uint8_t strischeck = 2, uint8_t strissys = 0,
                         uint8_t strtype = 1, uint8_t strisread = 0, uint8_t strisnew = 1);
  // The image tag of avatar code strface ("$" a picture of the face set,
  // "#" an uploaded face, anything else a URL); "" for an empty code or a
  // width or height that is not numeric.
  Text user_face(const Variant& strface, const Variant& strwid, const Variant& strhei) const;
  // A link to the profile page of member struser, the name cut to strn
  // display columns (1 means 8; 0 no cut); a grey placeholder for "".
  Text user_view(const Text& struser, uint8_t strn = 0) const;
  // A link to the profile page of member id strid showing strname (cut as
  // in user_view) or the id; "" for an empty id.
  Text user_viewid(const Text& strid, const Text& strname = Text(), uint8_t strn = 0) const;
  // user_view of every name of the comma list, joined by blanks; the grey
  // strno for an empty list.
  Text user_views(const Text& strer, const Text& strno = u"no data") const;

  // ---- paid access, points ledger and upload bookkeeping (engine/paid_access.cpp) ----
  // Lets the signed-in member pay stremoney points and strintegral integral
  // (and strmoney, which is not checked) once for action strhandle on item
  // striid of channel strnsort (the current one when empty). Answers 0 when
  // there is nothing to pay, a timed membership is in force, the member
  // already paid or has paid now; -1 for a guest; 1 when the balance does
  // not cover the price; 2 when the member could pay and strt 0 asked only
  // for the check; 5 without a channel. A payment writes the note and a
  // ledger line and lowers the member's balances, the session copy too.
  int16_t note_sp(const Text& strnsort, const Text& strhandle, int32_t striid, double strmoney, double stremoney,
                  int32_t strintegral, uint8_t strt = 2, const Text& strremark = Text());
  // Writes one line of the points ledger for member struserid/strusename
  // (the member of the request when the name is empty or the id 0) at
  // strtim (the page time when empty).
  void notes_sp(int32_t struserid, const Text& strusename, const Text& strnsort, int32_t striid, double strmoney,
                double stremoney, int32_t strintegral, const Text& strhandle, const Text& strremark,
                const Text& strtim = Text());
  // Deletes the uploaded files and the upload rows of the items striid (a
  // comma list or an array of ids; ids that are no whole number are
  // skipped) of channel strnsort. Only files inside the upload directory
  // are deleted; the rows go in any case.
  void upload_del(const Text& strnsort, const Variant& striid);
  // Attaches the upload rows named by the posted field "_upid" (ids joined
  // by ",") to item striid of channel strnsort; rows already attached to an
  // item and ids that are no whole number are skipped.
  void upload_note(const Text& strnsort, int32_t striid);

  // ---- further units add their members below, one section each ----

  // ---- category tables and lookups (render/categories.cpp) ----
  // A channel key argument that is empty or "nsort" means the current
  // channel; "class" means the table this page loaded last (class_data).
  //
  // The channel's category table (row 0 the column names class, classid,
  // name, star, ...; the rows pre-order within each group), the text "null"
  // for a channel without categories or a key the channel registry lacks,
  // or Empty ("class" before any load). Loaded once per application and
  // kept as the store entry "class_" and the key.
  Variant class_array(const Text& strer = Text());
  // The whole table (strclassid 0 and strladder 0), or a new table of the
  // descendants of strclassid down to strladder levels (0: all; with
  // strclassid 0 counted from the top); Empty when none is selected.
  Variant class_ary(const Text& strnsort, int32_t strclassid, uint8_t strladder);
  // One cell of the category's row as text: column by name (without case;
  // "" means "classid") or number; "" for an unknown category or column.
  Text class_item(const Text& strnsort, int32_t strclassid, const Text& stritemname);
  Text class_star(int32_t strclassid, const Text& strnsort = Text());
  // The id and the ids of its descendants joined by ","; the id alone when
  // the category is not found.
  Text class_id(const Text& strnsort, int32_t strclassid);
  // A link to the category's list page showing the item title (else the
  // category's or, for the forum, the board's name, unescaped) with the
  // items' target and style; "" without a title.
  Text class_linkurl(const Text& strnsort, int32_t strclassid, const Text& stritems);
  // The categories as an option_list "id:name|..." with one "-" per level
  // below the top; strer is a table or a channel key. "|" and ":" are
  // dropped from names. "" without a table.
  Text class_option_att(const Variant& strer = Variant(Text()));
  // The forum boards (not hidden), kept under strcachename (not stored when
  // empty); a stored "null" is queried again.
  Variant forum_class(const Text& strcachename = u"forum_class");
  // One cell of board strfid by column name (never "classid") or number;
  // "" when missing.
  Text forum_class_item(int32_t strfid, const Text& stritemname);

  // ---- page frame pieces, form guard, posted-form readers and form elements
  //      (render/page_pieces.cpp, render/form_guard.cpp, render/form_elements.cpp) ----
  // The pieces are system templates of the set "common" written into the
  // response; a missing template writes nothing. Texts are written as given:
  // callers code visitor values (code_html) before they pass them.
  //
  // The table opening ("page_table" with {$n} strt, {$c} strn), or with strt
  // "0" the closing tag, followed by the include template "ukong" when strn
  // is 1.
  void page_table(const Text& strt = Text(), uint8_t strn = 2);
  // The title cell: strer, else on add and edit pages (web(18) set) the
  // action title and title prefix, else the page title.
  void page_td(const Text& strer = Text(), uint8_t strcol = 2);
  // The navigation bar of this request: "_null" writes it whole (entries
  // whose "?" address starts the current query string marked "s"), "top"
  // and "end" its head and foot, "pic" sets its picture (strurl, else the
  // current channel), any other name adds an entry (the first 200 count).
  void page_bar(const Text& strname = u"_null", const Text& strurl = Text());
  // The answer to an action: disarms the form guard first, then writes the
  // message (a message key's language text, or strer itself) as an alert
  // with a redirect (strt not 0) or through the template "page_msg". The
  // return address is strurl (a scheme other than http(s) refused), else
  // the query-string field old_url when it stays on this site, else web(11);
  // quotes, backslashes, "<", ">" and line ends in it are percent-encoded.
  void page_msg(const Text& strer, const Text& strurl, uint8_t strt = 1);
  // The page-error (strt not 0) or form-error (strt 0) block of message
  // strer, its {$no_kong}, {$is_exist} and {$ands} filled from the language
  // pack.
  void page_error(const Text& strer, uint8_t strt = 1);

  // The form guard: one session item "page_form" per visitor. form_first
  // arms it before a form is shown, form_end (and so page_msg) disarms it.
  void form_first();
  void form_end();
  // True (a Boolean) for a genuine post (chk(1)) while the guard is armed;
  // False otherwise, also when the guard was never armed.
  Variant form_chk();
  // True for a genuine post whose posted "_put", trimmed, is exactly "yes":
  // the post of a rendered form, shown again with its values.
  bool form_isput() const;
  // The posted value of a special row by its kind, letter case counting:
  // "keyes" and "power" texts (visitor text: escape it for SQL), "integral"
  // a Long, "emoney" a Double, "cod" 1 or 2, "serverid" a whole number 0 or
  // more (field sp_serverid, sp_serverid strin, or strin itself from six
  // characters), "tim" and "date" a date text of field strin (else "tim" or
  // "date"), the page's now or today text when it is none. Empty for any
  // other kind.
  Variant form_sp(const Text& strt, const Text& strin = Text());
  // Item stritem2 of the input of the current form definition (web(16))
  // whose item stritem1 equals strname without letter case, {$tit_fir}
  // filled with web(2); "" for an empty argument, no file or no such input,
  // "(Error1)" when the definition cannot be read.
  Text form_item_get(const Text& strname, const Text& stritem2 = u"caption_title",
                     const Text& stritem1 = u"name");

  // One compound control from the element templates of group "form" by type
  // (without letter case): "selects", "upload", "upload_url",
  // "upload_link", "editor_html", "textarea", "editor_ubb", "sp_keyes",
  // "sp_power"; "" for any other type.
  Text form_element(const Text& strtype, const Text& stratt, const Text& strname = Text(),
                    const Text& strvalue = Text());
  // Radio buttons, check boxes or a select from an option_list ("option."
  // and a name reads an option file; "[class.x]" and "[data.x]" become the
  // category and option-file lists). strtype is the type, then "." and the
  // control name; "" for an unknown type or a nameless radio or check box.
  Text form_option(const Text& strtype, const Text& stratt, const Text& strvalue = Text());
  // The resize block of text area strer (template "resize").
  Text form_resize(const Text& strer);

  // ---- labels (render/label_sql.cpp, render/label_templates.cpp, render/labels.cpp) ----
  // The SQL of a label of kind strsort ("show", "list") from the channel's
  // query definition (data file "channel/sql", row strnsort with "." read
  // as "_"; clones use their base channel's rows) filled with the
  // conditions, the ordering, the record count strtnum, the data name and
  // the prefix; strtplfield receives the field map and strtplpagecute,
  // unless it is "_null", the paging definition. strsql_add is appended as
  // written: it must never hold outside input. The sub-sort str_nsort, a
  // data name and a data-name suffix ("&" and a suffix) must be plain names
  // (ASCII letters, digits, "_"). "" with the outputs left as passed when
  // anything is missing or refused.
  Text label_common_sql(const Text& strsort, const Text& strnsort, const Text& strdataname, int32_t strclassid,
                        int32_t strspecialid, const Text& str_nsort, const Text& strsql_add, const Text& strtype,
                        int16_t strtnum, Text& strtplfield);
  Text label_common_sql(const Text& strsort, const Text& strnsort, const Text& strdataname, int32_t strclassid,
                        int32_t strspecialid, const Text& str_nsort, const Text& strsql_add, const Text& strtype,
                        int16_t strtnum, Text& strtplfield, Text& strtplpagecute);
  // The label template strstyle (without letter case) of kind strlabel
  // (data file "template/label/" strlabel): its value, tpl and flag
  // columns, each after a CR LF. The outputs stay as passed when missing.
  void label_common_tpl(const Text& strlabel, const Text& strstyle, Text& strf_value, Text& strf_tpl,
                        Text& strf_flag);
  // The flag label strstyle filled from the items_string stritems: a flag
  // with a sub-template gets it filled (or "" when none of its values is
  // given), another the item's value, else it stays. "label.flag." and the
  // style when the template is missing.
  Text label_flag(const Text& strstyle, const Text& stritems);
  // The sub-template strer with every flag filled from stritems; "" when
  // none of them has a value.
  Text label_common_flag(const Text& strer, const Text& stritems);
  // The record label strlabel "_" strstyle of channel (or channel "."
  // sub-key) strnsort: a list, or for the label "pic" a grid, of the
  // records the channel's "show" definition selects, with the label items
  // of stritems. strcache "name=minutes" keeps the HTML in the store entry
  // "label_" name and reuses it within that many minute boundaries (at
  // most 32767). "" without a channel; a marker text without template or
  // definition. Statement errors reach the caller.
  Text label_show(const Text& strnsort, const Text& strlabel, const Text& strstyle, const Text& stritems,
                  const Text& strcache = Text());

  // ---- form definition renderer and form rows (render/form_load.cpp, render/form_rows.cpp) ----
  // Selects the form definition "form/" and the name (page slot 16); a name
  // without the prefix "sys_" or "chn_" (any case) gets "sys_" on a channel
  // of type 1, else "chn_"; an empty name becomes "chn_".
  void form_file(const Text& value);
  // The action title (page slot 17), also the default button name.
  void form_tit(const Text& value);
  // Adds the form variable strt (or strt "_" strvar1 = strvar2 when strvar2
  // is given); the first 200 count, and of two equal keys the first wins.
  // Values are put into the definition before its flag expressions run:
  // pass only values the page made itself (numbers, fixed words).
  void form_set(const Text& strt, const Text& strvar1, const Text& strvar2 = u"_null_");
  // Sets the editor variables editor_url (this address, percent-coded where
  // it could break the definition, with "cod=" to append), editor_ae_html,
  // editor_ae_ubb and editor_cod from the query field "cod" (empty: "ubb"
  // for strcod 1, else "html"), so that the definition shows one editor.
  void form_load_cod(const Text& strt, uint8_t strcod = 0);
  // Writes the form of the selected definition: a comment naming it, the
  // form tag, the hidden control fields, one row per input element shown
  // for straction (values from a re-post, else from strrs, a Recordset or
  // LIB_Tree, else the definition), the button block and the script end.
  // A missing definition writes the comment only, one that does not parse
  // an "XML Error" comment; a failing row leaves the others standing.
  void form_load(const Text& straction, const Text& strurl = Text(), const Variant& strrs = Variant(Text()));
  // The button block (template "button") with the name (empty: web(17))
  // and the submit and reset scripts.
  void form_button(const Text& strer, const Text& strscriptsbt = Text(), const Text& strscriptest = Text());
  // One form row (see render/form_rows.cpp): the control of type strtype
  // laid into the row template strtd ("" means "td"); hidden and source
  // rows are written bare, "td" rows as a section title. strw True gives
  // the row the column widths.
  void form_item(const Text& strtd, const Text& strstyle, const Text& strcaption, const Text& strcaption_remark,
                 const Text& strtype, const Text& strname, const Text& stratt, const Text& strvalue,
                 const Text& strnote, const Text& strremark, int16_t stri = 1, bool strw = false);
  // The width attribute of the caption column (1) or the control column
  // (any other value), from len_width.
  Text wid(uint8_t strt = 1) const;

  // ---- manager sign-in, admin page start, head, footer and menu
  //      (admin/manage_login.cpp, admin/manage_load.cpp, admin/manage_frame.cpp,
  //      admin/manage_menu.cpp) ----
  // Manager keys are session items: manage_user (signed in while not
  // empty), manage_grade, manage_popedom (200 permission digits) and
  // manage_username.
  //
  // The sign-in page: sign-out on action=logout, the redirect of a signed-in
  // manager to Zelkor_CMS.asp, the check of a genuine post with its alert,
  // event and redirect, else the form "manage_page_login" with its flags
  // {$username}, {$password}, {$valcode} filled from the arguments. Sign-in
  // and sign-out give the session a new id.
  void Zelkor_CMS_Manage_login(const Text& struser = Text(), const Text& strpass = Text(),
                               const Text& strval = Text());
  // Checks the credentials and sets the manager keys: 0 signed in, 1 a name
  // or password of the wrong form, 2 a wrong safe code (tested with strt 1
  // while manage.safecode is set), 3 no such visible manager, or too many
  // failed attempts from this address (the account is then not looked up).
  uint8_t Manage_login(const Text& strusername, const Text& struserpassword, const Text& strvalcode,
                       uint8_t strt = 1);
  // manage_username for strer exactly "username", else manage_user.
  Text Manage_info(const Text& strer = Text()) const;
  // Writes one event row: account web(21), topic web(1), remark strer
  // without line breaks, the client's address and agent, the page time.
  void sys_event(const Text& strer, uint8_t strtype = 0);
  // Starts an admin page: without a signed-in manager stores the address in
  // manage_url and redirects to "./"; otherwise fills web(6), web(8),
  // web(11), web(17), web(18) and web(21) to web(27).
  void Zelkor_CMS_Manage_load();
  // The add/edit state of the action (web(17), web(18)), web(6), web(11).
  void page_load();
  // True when the manager may use the channel or permission index strnsort
  // (empty: web(23)); strpopedom empty takes web(25), a negative strgrade
  // web(22). Never fails on odd input.
  bool Manage_popedom(const Text& strnsort, const Text& strpopedom = Text(), int16_t strgrade = -1);
  // Completes the slots from the current channel, stops the page of a
  // channel not set up (alert) or not permitted (redirect), selects the
  // channel's form definition and writes the head "manage_head".
  void Manage_head(uint8_t strt = 1);
  // Writes the footer "manage_end" (or the built-in one) with the page's
  // figures and the copyright line (strcopyright, else the site's link).
  void Manage_end(const Text& strcopyright = Text());
  // The help link of strkey from "manage_sys_help"; "[System Help Error]"
  // when the template lacks {$key} or {$title}.
  Text sys_help(const Text& strkey, const Text& strtitle = Text());
  // Writes the admin menu: the system block (grade 5 and more), one block
  // per channel, the kernel block (grade 10; unfolded with strt 1) and the
  // edition line linking strpower (empty: "CMS System").
  void Manage_menu(uint8_t strt = 0, const Text& strpower = Text());
  // Writes the category list of strnsort (a class_table or what
  // class_array takes); stritem holds tp, url and classid.
  void manage_class(const Variant& strnsort, const Text& stritem);

  // ---- paged lists, category labels, file servers
  //      (render/label_list.cpp, render/label_class.cpp, render/servers.cpp) ----
  // One page of the records of channel (or channel "." sub-key) strnsort
  // through the "list" label template strlabel "_" strstyle (the label
  // "pic" a grid), with the page bar in the wrapper's (grid: the tail's)
  // {$pagecute}. The page is the query-string "page", the posted "pt"
  // "first" or "last" a jump. "" without a channel or for an empty page; a
  // marker text without template or definition. Statement errors reach the
  // caller.
  Text label_list(const Text& strnsort, const Text& strlabel, const Text& strstyle, const Text& stritems);
  // The categories of channel strnsort through the "class" label template
  // strmod "_" strstyle: strmod "layer", "tree" or "line" (any case), the
  // items classid, ladder, cnum and classids choosing what is shown. A
  // marker text for an unknown mode or a missing or malformed template; ""
  // when nothing is selected.
  Text label_class(const Text& strnsort, const Text& strmod, const Text& strstyle, const Text& stritems);
  // The file servers of channel strnsort ("" or "nsort": the current one)
  // as an option_list "id:name|..." ("|" and ":" dropped from names); ""
  // when it has none. The server table is read once per application.
  Text server_option_att(const Text& strnsort = Text());
  // The address of strurl on server strserverid of channel strnsort: the
  // server's url followed by strurl; strurl itself when it holds "://" or
  // no server of the channel has that id.
  Text server_url(const Text& strnsort, const Text& strserverid, const Text& strurl = Text());

  // ---- batch actions and the static page publisher
  //      (admin/batch_actions.cpp, admin/publisher.cpp) ----
  // The batch form's emitters return HTML and record what they issued in
  // the session item "hde_issued_" and the data name of web(15): the
  // table, the key and action columns, values, extra statements and the
  // offered action words. A batch post is checked against that record.
  //
  // The form start with its hidden fields _chk, _hde, old_url and
  // _data_name; the action web(11) "action=handle" for "handle", this page
  // for "", else strer.
  Text hde_frm(const Text& strer = u"handle");
  // CR LF and the hidden field "_field_", "_value_" or "_sql_" strt with
  // the value strvar (coded for an attribute), recorded as issued.
  Variant hde_field(const Text& strt, const Text& strvar = Text());
  Variant hde_value(const Text& strt, const Text& strvar = Text());
  Variant hde_sql(const Text& strt, const Text& strvar = Text());
  // The row checkbox of id strer, disabled without id (hde_sel) or for id
  // 0 (hde_selid, which raises Type mismatch for a text that is no number
  // and without id gives the hidden field sel_id of web(6)).
  Text hde_sel(const Text& strer = Text());
  Text hde_selid(const Text& strer = Text());
  Text hde_all() const;
  // The action select of the option_list strer and its submit button; the
  // eleven action words alone are labelled with "ck_" and the word.
  Text hde_ck(const Text& strer);
  // True for a genuine post (chk(1)) whose "_hde" is exactly "yes".
  bool hde_chk() const;
  // The posted "sel_type" (strer "_": "_hde"), trimmed.
  Text hde_data(const Text& strer = Text());
  // Runs a batch post: a manager without the channel's permission is
  // redirected; a post that differs from the issued record, names no rows
  // or an action not offered answers "no_term"; otherwise the action and
  // the extra statement run and "ok_handle" answers. Statement errors
  // reach the caller.
  void hde_load();
  // Writes the pages of page template file strer (all, or those whose key
  // is in the comma list strsel). A page whose address leaves the site or
  // enters the common directory raises Path/File access error (75); write
  // errors reach the caller.
  void Manage_template_update(const Text& strer, const Text& strsel);
  // The publisher's admin page for strer ("" : "chn_" web_nsort): on a
  // genuine post with ticked pages (from a manager with the channel's
  // permission, else the popedom redirect) publishes them and answers
  // with a message (strt 0 a block in the frame, else an alert); otherwise
  // lists the pages in a form, or the "err" template.
  void Manage_template(const Text& strer = Text(), uint8_t strt = 1);

 private:
  // tpl_disp on a text of the caller's, in place.
  void fill_flag(Text& str1, const Text& str2, const Text& str3) const;
  // Gives the visitor's session a new id and drops its issued batch
  // records (items "hde_issued_..."), as sign-in and sign-out do.
  void manage_session_renew();
  // True when the cookie's sign-in key matches the member row of slot 0
  // (a row without a key asks for none).
  bool user_login_key_valid();
  // ---- host objects (taken in OnStartPage, released in OnEndPage) ----
  host::ScriptingContext* context_ = nullptr;  // owned by the page host
  std::shared_ptr<host::Request> request_;
  std::shared_ptr<host::Response> response_;
  std::shared_ptr<host::Server> server_;
  std::shared_ptr<host::Session> session_;
  std::shared_ptr<host::Application> application_;
  bool released_ = false;  // host objects released: OnEndPage does nothing more

  // ---- page fields ----
  Text root_dir = u"/";
  Text common_dir = u"common/";
  Text upload_dir = u"upload/";
  Text xml_dir = u"xml/";
  Text site_prefix = u"zr";
  Text agent_deny = u"teleport,webzip,flashget,offline";
  uint8_t len_username = 20;
  uint8_t len_password = 20;
  uint8_t len_email = 50;
  uint8_t len_user_ary_ = 38;
  uint8_t len_width_ = 15;
  uint8_t rank_base = 4;
  uint8_t rank_radix = 5;
  uint8_t rank_max = 80;
  uint8_t num_space_ = 5;
  double time_start = 0;
  Text time_today_;
  Text time_now_;
  Text script_name;

  Text page_power_;
  bool page_check_ = false;
  int16_t query_count = 0;
  int16_t file_count = 0;
  bool cookies_written = false;
  bool cookies_on = false;
  Variant common_data;  // 150 slots: settings 00..99, page slots web(1)..web(50)
  uint8_t datatype_ = 0;
  Text conn_string;
  std::vector<Text> nums_data;
  std::vector<Text> dirs_data;
  Variant channel_data;
  Variant view_data;
  Text web_script_name_;
  uint8_t user_space_ = 0;
  int32_t visit_seconds = 0;
  uint8_t user_read_ = 0;

  // ---- private members of the units ----
  // Site-prefixed store name: prefix, "_" and the item name.
  Text store_name(const Text& name) const;
  // The configuration file's virtual and disk paths.
  Text config_virtual_path() const;
  Text config_path() const;
  void load_main_section();
  // Closes the page's database connection when this page opened one.
  void conn_close();

  // database access
  std::shared_ptr<host::Object> conn;      // a host::Connection, or one set by conn_set
  std::shared_ptr<host::Object> rs;        // the working recordset slot
  bool conn_opened = false;
  void conn_open();
  // The connection statements run on; opens the page's own when needed.
  std::shared_ptr<host::Connection> connection();

  // named query table
  Variant query_table;

  // request readers and validators
  // The value of source switch strt: form field (1), query-string field (2)
  // or the text itself.
  Text read_source(const Text& strer, uint8_t strt) const;

  // text coders
  // The HMAC key of the sign-in value: setting [Manage] signin_secret (hex
  // text), made from 32 random bytes when empty; cached in the application
  // store, never written to output.
  std::string signin_secret();


  // site paths, data-file store and flag expressions
  // The disk path of a virtual path (a disk path unchanged).
  Text map_path(const Text& virtual_path) const;
  // Disk paths of the data files whose flag expressions are being
  // evaluated, innermost last; a file that reads itself again is refused.
  std::vector<Text> data_reading_;
  // Data files are flag-evaluated once and the result is kept for the whole
  // application, so nothing of one request may stand in it. While a file
  // is evaluated (file_evaluation_ above 0) web_urls gives the configured
  // site address, and every member that reads the request, the session or
  // the visitor's member data calls request_read(), which sets
  // request_bound_: such a result serves only this page and is not kept.
  // data_array clears the mark when it starts outside an evaluation, so a
  // caller that keeps what data_array returned reads it right after.
  int32_t file_evaluation_ = 0;
  mutable bool request_bound_ = false;
  void request_read() const {
    if (file_evaluation_ > 0) request_bound_ = true;
  }
  // flag_dispose for the text of a data file; bound tells whether the
  // result depends on the request.
  Text flag_dispose_file(const Text& text, bool& bound);
  // One expression's result from its inner text.
  Text flag_eval(const Text& inner);

  // channel registry: builds the table from the channel file and caches it.
  void channel_load();

  // statistics row
  Variant config_data;  // the page's copy of the row, slots 0..50
  // Copies the stored row into the page (loading it on the application's
  // first page) and rolls it over on a new day.
  void config_init();
  // The update list of web_config("update_user").
  Variant update_user(const Text& strvalue);

  // member groups, ranks and powers
  Variant user_group_data;    // the group table
  Variant user_group_matrix;  // the settings matrix, (group row, setting)
  int32_t user_group_num = 0;    // group count: the table's records - 1
  int32_t user_group_index = 0;  // row of the current member's group; 0 for a guest
  int32_t user_group_id = 0;     // the visitor's group id; 0 for a guest
  Variant user_power_data;    // the power table
  Variant user_honor_data;    // the honour table, loaded on first use
  int32_t user_honor_num = 0;
  // Loads the group table and the matrix (cached per application) and the
  // power table; stops the page with err_usergroup when the group file has
  // fewer than two records.
  void user_group_load();
  // The member step's hand-over once a member is identified: the visitor's
  // group id becomes groupid, and the group index the first row 1..count
  // holding that id (unchanged when none does).
  void user_group_member(const Variant& groupid);

  // client identification and address shield
  // Ends the request with the error page when the visitor's address is on
  // the shield list; the verdict is kept for the session.
  void ip_shield_check();

  // posting interval and verification code
  bool valcode_on = false;
  Text valcode_key;
  // Codes this page made while the cookie keeps them, by store name.
  std::vector<std::pair<Text, Text>> valcode_issued_;
  // True when switch 11 keeps marks and codes in the session.
  bool store_in_session() const;
  // A mark or code by store name (valcode_key when empty) from the session
  // or the site cookie; "" without a name.
  Text store_get(const Text& name) const;
  void store_set(const Text& value, const Text& name);
  // HMAC-MD5 seal (hex) of message under a key made from the sign-in secret.
  Text cookie_seal(const Text& message);
  Text code_seal(const Text& key, const Text& code, const Text& nonce);

  // member identity
  Variant user_data;     // the member array user_info, slots 0..len_user_ary + 1
  bool isuser_ = false;  // the visitor is a signed-in member
  // Identifies the visitor from the session or the sign-in cookies;
  // strt 1 forces a re-read of the member's row.
  void user_load(uint8_t strt);
  // Reads the member's row into user_data, checks the sign-in value and
  // credits minutes online; a failed check makes the visitor a guest.
  void user_load_data();
  // The visitor becomes a guest for the rest of the page.
  void user_guest();

  // member mail, paid access and upload bookkeeping
  // Runs named query strkey with the parameter text strquery unless the
  // table has no form of it for this database kind.
  void exec_named(const Text& strkey, const Text& strquery);

  // category tables: the value class_array produced or read last
  Variant class_data;

  // page frame pieces: the navigation bar of this request
  Text bar_pic;
  std::vector<std::pair<Text, Text>> bar_entries;  // name, URL; at most 200

  // form definition renderer: the form variables, key and value; at most 200
  std::vector<std::pair<Text, Text>> form_set_table;
  // The member-power block (template "td_sp_power"): the power options and
  // the group boxes preset by strpreset (a group list or a power), each
  // box's tag ending in strbox_att.
  Text form_power_block(const Text& strpreset, const Text& strbox_att);

  friend class CMS_MainTestAccess;
};

}  // namespace zelkor
