// The site cookie, the application store and the session, all named by the
// site prefix.
#include "engine/cms_main.h"
#include "host/clock.h"
#include "host/datetime.h"

namespace zelkor {

using namespace host;

// Keeps small named values in three places: keys inside one site cookie, the application object
// shared by all requests, and the visitor's session. Application and session items are stored
// under the prefix and an underscore, built here, so with prefix "a" the name "x" becomes "a_x";
// cookie keys need no prefix, as the cookie itself bears it. Without the host object behind it, a
// read gives an empty value or zero and a write does nothing. Application writes run between Lock
// and Unlock, while reads take no lock.
Text CMS_Main::store_name(const Text& name) const { return site_prefix + u"_" + name; }

// ---- site cookie ----

Variant CMS_Main::cookies_get(const Text& strname) const {
  request_read();
  if (!request_) return Text();
  return Trim(request_->Cookies(site_prefix, strname));
}

void CMS_Main::cookies_set(const Text& strname, const Variant& strvalue) {
  if (!response_) return;
  // Null is stored as "" and does not reach CStr; other values go in as their text form.
  const Text value = strvalue.is_null() ? Text() : CStr(strvalue);
  response_->Cookies(site_prefix).SetKey(strname, value);
  cookies_written = true;
}

// Blanks the key instead of taking it out of the cookie.
void CMS_Main::cookies_del(const Text& strname) {
  if (!response_) return;
  response_->Cookies(site_prefix).SetKey(strname, Text());
  cookies_written = true;
}

void CMS_Main::cookies_path(const Text& strDir) {
  if (!response_) return;
  response_->Cookies(site_prefix).path = strDir.empty() ? root_dir : strDir;
}

void CMS_Main::cookies_expires(const Text& strtype) {
  if (!response_) return;
  const Text word = LCase(strtype);
  // The word "no" leaves the expiry as it stands. An unknown or empty word keeps the 3650 days set
  // below, about ten years.
  if (word == u"no") return;
  int32_t days = 3650;
  if (word == u"day") {
    days = 1;
  } else if (word == u"week") {
    days = 7;
  } else if (word == u"month") {
    days = 30;
  } else if (word == u"year") {
    days = 365;
  }
  const DateParts today = SplitDate(Now());
  // Building the date from its parts drops the time of day, so the cookie ends at a midnight:
  // "day" set at 15:00 on 1 May expires at 00:00 on 2 May, nine hours later.
  response_->Cookies(site_prefix).expires = DateSerial(today.year, today.month, today.day) + days;
}

void CMS_Main::cookies_load(uint8_t& strnum) {
  double now = 0;
  ParseDate(time_now_, now);
  // Date values count in days, so seconds are divided by 86400: strnum 30 stores a time half a
  // minute before the page time.
  cookies_set(u"time_load", Variant::Date(now - strnum / 86400.0));
}

void CMS_Main::cookies_delete() {
  if (!request_ || !response_) return;
  const Cookie* brought = request_->FindCookie(site_prefix);
  if (!brought) return;
  Cookie& out = response_->Cookies(site_prefix);
  for (const auto& [key, value] : brought->keys) out.SetKey(key, Text());
}

// ---- application store ----

Variant CMS_Main::cache_get(const Text& strname) const {
  return application_ ? application_->Get(store_name(strname)) : Variant();
}

void CMS_Main::cache_set(const Text& strname, const Variant& strvalue) {
  if (!application_) return;
  application_->Lock();
  application_->Set(store_name(strname), strvalue);
  application_->Unlock();
}

void CMS_Main::cache_del(const Text& strname) {
  if (!application_) return;
  application_->Lock();
  application_->Remove(store_name(strname));
  application_->Unlock();
}

// The "init_" part puts these items out of reach of cache_delete, so a general clearing of the
// cache leaves them; cache_init_del removes them one by one.
Variant CMS_Main::cache_init_get(const Text& strname) const { return cache_get(u"init_" + strname); }
void CMS_Main::cache_init_set(const Text& strname, const Variant& strvalue) { cache_set(u"init_" + strname, strvalue); }
void CMS_Main::cache_init_del(const Text& strname) { cache_del(u"init_" + strname); }

// Removes the items whose name begins with strer, not just the one with that name: "tpl" takes
// "tpl_a" and "tplc" alike, and "" takes all the site's items except the init ones.
void CMS_Main::cache_delete(const Text& strer) {
  if (!application_) return;
  const Text wanted = store_name(strer);
  const Text init = site_prefix + u"_init";
  // The names are gathered first, so nothing is removed while the list is being walked, and the
  // lock is held for the removals alone.
  std::vector<Text> doomed;
  for (const Text& name : application_->Names()) {
    if (StartsWith(name, wanted) && !StartsWith(name, init)) doomed.push_back(name);
  }
  if (doomed.empty()) return;
  application_->Lock();
  for (const Text& name : doomed) application_->Remove(name);
  application_->Unlock();
}

// Looks at the value, so an item that holds Empty counts as absent. is_caches looks for the name
// alone, without letter case, and finds such an item.
bool CMS_Main::is_cache(const Text& strname) const { return !IsEmpty(cache_get(strname)); }

bool CMS_Main::is_caches(const Text& strname) const {
  if (!application_) return false;
  const Text wanted = LCase(store_name(strname));
  for (const Text& name : application_->Names()) {
    if (LCase(name) == wanted) return true;
  }
  return false;
}

namespace {

int32_t CountPrefixed(const std::vector<Text>& names, const Text& prefix) {
  int32_t n = 0;
  for (const Text& name : names) {
    if (StartsWith(name, prefix, TextCompare)) ++n;
  }
  return n;
}

}  // namespace

int32_t CMS_Main::cache_count() const {
  return application_ ? CountPrefixed(application_->Names(), site_prefix + u"_") : 0;
}

// Counts the whole store, including items outside the site prefix, which cache_count leaves out.
int32_t CMS_Main::cache_counts() const { return application_ ? application_->Count() : 0; }

// ---- session ----

Variant CMS_Main::session_get(const Text& strname) const {
  request_read();
  return session_ ? session_->Get(store_name(strname)) : Variant();
}

namespace {

// The session items that a signed-in manager or member holds.
constexpr const char16_t* kSignInItems[] = {u"manage_user", u"user_info"};

bool IsSignInItem(const Text& name) {
  for (const char16_t* item : kSignInItems) {
    if (EqualsNoCase(name, item)) return true;
  }
  return false;
}

}  // namespace

// The host's session store drops a session that holds a sign-in last
// (host::Session::Keep).
void CMS_Main::session_set(const Text& strname, const Variant& sessionvar) {
  if (!session_) return;
  session_->Set(store_name(strname), sessionvar);
  // Only a sign-in item raises the flag; storing any other item leaves it as it was.
  if (IsSignInItem(strname)) session_->Keep(true);
}

void CMS_Main::session_del(const Text& strname) {
  if (!session_) return;
  session_->Remove(store_name(strname));
  if (!IsSignInItem(strname)) return;
  // One sign-in item may go while the other stays: removing "user_info" with "manage_user" still
  // present keeps the flag up. It is therefore worked out again from what is left after the
  // removal.
  bool signed_in = false;
  for (const char16_t* item : kSignInItems) signed_in = signed_in || session_->Has(store_name(item));
  session_->Keep(signed_in);
}

Text CMS_Main::session_id() const { return session_ ? NumText(session_->SessionID()) : Text(); }

int32_t CMS_Main::session_count() const {
  return session_ ? CountPrefixed(session_->Names(), site_prefix + u"_") : 0;
}

int32_t CMS_Main::session_counts() const { return session_ ? session_->Count() : 0; }

}  // namespace zelkor
