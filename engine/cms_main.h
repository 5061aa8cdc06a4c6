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

  // ---- request readers and validators (engine/readers.cpp) ----
  // The query-string field strer, trimmed; with strsql 1 escaped for SQL
  // and without ";".
  Text code_query(const Text& strer, uint8_t strsql = 0);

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

  // ---- further units add their members below, one section each ----

 private:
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
  // The configuration file's disk path.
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

  friend class CMS_MainTestAccess;
};

}  // namespace zelkor
