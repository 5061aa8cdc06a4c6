/*
 * Turns the raw parts of one web request into the values a page script reads, and collects what
 * the script writes until the host fetches it. Request decodes the query and form fields once, in
 * its constructor. Response gathers body, status, headers and cookies, and its cookies start as
 * copies of the request's. Named values live in lists whose indexes hold positions, so entries and
 * index have to change together. Session and application stores guard this pair with a shared
 * mutex, while the application lock is a separate, per-thread nesting lock. Objects made by name
 * go through a process-wide registry and may join the page's end hooks.
 */
#include "host/web_objects.h"

#include <cstdio>
#include <unordered_map>

#include "host/address_limit.h"
#include "host/clock.h"
#include "host/codepage.h"
#include "host/datetime.h"
#include "host/files.h"

namespace zelkor::host {

// ---- NameValues ----

size_t NameValues::Find(TextView name) const {
  // An empty index means the list is still short enough to scan. Once the index exists it holds
  // all the names, so a miss there is final.
  if (index_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (EqualsNoCase(entries_[i].name, name)) return i;
    }
    return kNone;
  }
  const auto it = index_.find(name);
  return it == index_.end() ? kNone : it->second;
}

void NameValues::Add(TextView name, TextView value) {
  const size_t found = Find(name);
  if (found != kNone) {
    entries_[found].values.emplace_back(value);
    return;
  }
  entries_.push_back(Entry{Text(name), {Text(value)}});
  // From here on the index has to learn of each new name, or Find would miss it. It is first built
  // when the 17th different name arrives (kScanned is 16), and then for all the entries at once.
  if (!index_.empty()) {
    index_.emplace(Text(name), entries_.size() - 1);
  } else if (entries_.size() > kScanned) {
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
  }
}

// The pointer leads into entries_, and adding a new name may move the entries. Use it before the
// next Add.
const std::vector<Text>* NameValues::Values(TextView name) const {
  const size_t found = Find(name);
  return found == kNone ? nullptr : &entries_[found].values;
}

// An absent name and a name with one empty value both read as ""; Has tells them apart.
Text NameValues::Get(TextView name) const {
  const auto* v = Values(name);
  return v ? Join(*v, u", ") : Text();
}

std::vector<Text> NameValues::Names() const {
  std::vector<Text> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

// ---- Cookie ----

Text Cookie::Key(TextView name) const {
  for (const auto& [k, v] : keys) {
    if (EqualsNoCase(k, name)) return v;
  }
  return Text();
}

// Writing a subkey turns a plain cookie into one with subkeys, so the plain value is dropped. An
// existing subkey keeps its place and spelling and gets the new value.
void Cookie::SetKey(TextView name, TextView value) {
  has_keys = true;
  this->value.clear();
  for (auto& [k, v] : keys) {
    if (EqualsNoCase(k, name)) {
      v = Text(value);
      return;
    }
  }
  keys.emplace_back(Text(name), Text(value));
}

// ---- URL coding ----

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

namespace {

// Works on code page bytes, not characters, so a character of two bytes gives two %XX groups. The
// characters in keep stay as they are. With an empty keep, "a b&" becomes "a+b%26": "&" is 0x26,
// whose halves 2 and 6 pick the hex digits.
Text Encode(TextView t, std::string_view keep) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string bytes = ToAnsi(t);
  Text out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || (c && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back(u'+');
    } else {
      out.push_back(u'%');
      out.push_back(static_cast<char16_t>(kHex[c >> 4]));
      out.push_back(static_cast<char16_t>(kHex[c & 15]));
    }
  }
  return out;
}

// Cookie names, subkeys and values keep a few more characters readable.
std::string CookieEncode(TextView t) { return ToUtf8(Encode(t, "_-.*")); }

}  // namespace

Text UrlEncode(TextView t) { return Encode(t, ""); }

Text UrlDecode(TextView t) {
  std::string bytes;
  bytes.reserve(t.size());
  Text out;
  // Bytes are gathered and converted together, because one character may be spread over several
  // %XX groups and converting them singly would break it.
  auto flush = [&] {
    if (!bytes.empty()) {
      out += FromAnsi(bytes);
      bytes.clear();
    }
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c == u'+') {
      bytes.push_back(' ');
    } else if (c == u'%' && i + 2 < t.size() && HexDigit(t[i + 1]) >= 0 && HexDigit(t[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexDigit(t[i + 1]) * 16 + HexDigit(t[i + 2])));
      i += 2;
    } else if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      // A character beyond ASCII is already text and bypasses the byte buffer. The bytes before it
      // have to go out first to keep the order.
      flush();
      out.push_back(c);
    }
  }
  flush();
  return out;
}

namespace {

// UrlDecode without the work where nothing is coded (a plain ASCII part).
Text DecodePart(TextView t) {
  for (const char16_t c : t) {
    if (c == u'%' || c == u'+' || c >= 0x80) return UrlDecode(t);
  }
  return Text(t);
}

}  // namespace

// Splits before decoding, so a coded "&" or "=" inside a value does not cut it. "a=1&&b" adds a
// with "1" and b with "", and skips the empty part. Only the first "=" of a part separates; later
// ones belong to the value.
void ParseUrlEncoded(TextView raw, NameValues& out) {
  size_t from = 0;
  while (from < raw.size()) {
    size_t end = FindChar(raw, u'&', from);
    if (end == TextView::npos) end = raw.size();
    const TextView part = raw.substr(from, end - from);
    from = end + 1;
    if (part.empty()) continue;
    const size_t eq = FindChar(part, u'=');
    if (eq == TextView::npos) {
      out.Add(DecodePart(part), TextView());
    } else {
      out.Add(DecodePart(part.substr(0, eq)), DecodePart(part.substr(eq + 1)));
    }
  }
}

// Steps through the parts as ParseUrlEncoded does, and the two have to stay in step. It counts
// fields, not names: "a=1&a=2" gives 2, though the list then holds one name.
size_t CountUrlEncodedFields(std::string_view raw) {
  size_t n = 0;
  size_t from = 0;
  while (from < raw.size()) {
    size_t end = raw.find('&', from);
    if (end == std::string_view::npos) end = raw.size();
    if (end > from) ++n;
    from = end + 1;
  }
  return n;
}

Cookie ParseCookieValue(TextView raw) {
  Cookie c;
  // The test is on the raw text, so a plain value holding a coded "=" (%3D) stays plain.
  if (raw.find(u'=') == TextView::npos) {
    c.value = UrlDecode(raw);
    return c;
  }
  c.has_keys = true;
  std::unordered_map<Text, bool, TextHashNoCase, TextEqualNoCase> seen;  // the first of a key wins
  for (const Text& part : Split(raw, u"&")) {
    if (part.empty()) continue;
    const size_t eq = part.find(u'=');
    // Without "=" in the part, eq is npos and substr takes it whole as the name; the subkey then
    // gets an empty value.
    Text k = UrlDecode(TextView(part).substr(0, eq));
    if (!seen.emplace(k, true).second) continue;
    Text v = eq == Text::npos ? Text() : UrlDecode(TextView(part).substr(eq + 1));
    c.keys.emplace_back(std::move(k), std::move(v));
  }
  return c;
}

namespace {

// The day and month names are fixed English words, since an HTTP date does not follow the locale.
// Weekday counts from 1 for Sunday, hence the minus 1. A result looks like "Sun, 05 Mar 2006
// 09:05:07 GMT".
std::string HttpDate(double ole) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const DateParts p = SplitDate(ole);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[Weekday(ole) - 1], p.day,
                kMonths[p.month - 1], p.year, p.hour, p.minute, p.second);
  return buf;
}

}  // namespace

// The "=" and "&" between subkeys are written bare while those inside names and values are coded,
// which lets ParseCookieValue split the text again. A cookie m with subkeys id "7" and nick "a b"
// begins "m=id=7&nick=a+b".
std::string CookieHeader(TextView name, const Cookie& c) {
  std::string out = CookieEncode(name) + "=";
  if (c.has_keys) {
    bool first = true;
    for (const auto& [k, v] : c.keys) {
      if (!first) out += "&";
      first = false;
      out += CookieEncode(k) + "=" + CookieEncode(v);
    }
  } else {
    out += CookieEncode(c.value);
  }
  if (c.expires) out += "; expires=" + HttpDate(*c.expires);
  if (!c.path.empty()) out += "; path=" + ToUtf8(c.path);
  out += "; HttpOnly; SameSite=Lax";
  return out;
}

// ---- Request ----

Request::Request(Data data) : data_(std::move(data)) {
  ParseUrlEncoded(data_.query_string, query_);
  const Text type = LCase(data_.headers.Get(u"Content-Type"));
  // Compares only the start, since parameters such as a charset may follow the type. With another
  // type the form stays empty and the body is reached through BinaryRead.
  if (StartsWith(type, u"application/x-www-form-urlencoded")) {
    ParseUrlEncoded(FromAnsi(BinaryRead()), form_);
  }
}

Text Request::QueryString(TextView name) const { return query_.Get(name); }

Text Request::Form(TextView name) const { return form_.Get(name); }

// Looks up by the lower-case name, so data_.cookies must be keyed that way by whoever fills it.
// The pointer is good as long as the request lives.
const Cookie* Request::FindCookie(TextView name) const {
  const auto it = data_.cookies.find(LCase(name));
  return it == data_.cookies.end() ? nullptr : &it->second;
}

Text Request::Cookies(TextView name) const {
  const Cookie* c = FindCookie(name);
  if (!c) return Text();
  // A plain value comes back decoded, but subkeys are coded again, as otherwise an "&" inside a
  // value would read as a separator.
  if (!c->has_keys) return c->value;
  Text out;
  for (const auto& [k, v] : c->keys) {
    if (!out.empty()) out += u"&";
    out += UrlEncode(k) + u"=" + UrlEncode(v);
  }
  return out;
}

Text Request::Cookies(TextView name, TextView key) const {
  const Cookie* c = FindCookie(name);
  return c ? c->Key(key) : Text();
}

Text Request::ServerVariables(TextView name) const { return data_.server_variables.Get(name); }

// ---- Response ----

void Response::Write(TextView t) {
  if (!ended_) AppendAnsi(body_, t);
}

void Response::BinaryWrite(std::string_view bytes) {
  if (!ended_) body_.append(bytes);
}

void Response::Redirect(TextView url) {
  // The first redirect holds; one after the end changes nothing. Body text written before it stays
  // in the body.
  if (ended_) return;
  status_ = u"302 Object moved";
  // A target that begins with two slashes names another host; browsers read
  // "\\" as "/" and drop blanks and controls there. Such a leading run with
  // two slashes in it becomes one "/".
  size_t lead = 0;
  int slashes = 0;
  for (; lead < url.size() && (url[lead] == u'/' || url[lead] == u'\\' || url[lead] <= u' '); ++lead) {
    if (url[lead] == u'/' || url[lead] == u'\\') ++slashes;
  }
  // "//host/x" has two slashes in its leading run and becomes "/host/x". "/a//b" has one there and
  // goes out unchanged.
  headers_.emplace_back(u"Location", slashes < 2 ? Text(url) : u"/" + Text(url.substr(lead)));
  ended_ = true;
}

void Response::AddHeader(TextView name, TextView value) { headers_.emplace_back(Text(name), Text(value)); }

// When both expiries are set, the earlier one holds, as the classic host did.
void Response::Expires(int32_t minutes) { ExpiresAbsolute(Now() + minutes / 1440.0); }

// Also holds between calls of the same kind: Expires(60) followed by Expires(10) leaves 10
// minutes, and so does the reverse order. An expiry can be brought forward but not put off.
void Response::ExpiresAbsolute(double ole_date) {
  if (!expires_at_ || ole_date < *expires_at_) expires_at_ = ole_date;
}

// Even a mere read creates an entry in cookies_. The reference stays good while further cookies
// are added, as map nodes do not move.
Cookie& Response::Cookies(TextView name) {
  const Text key = LCase(name);
  auto it = cookies_.find(key);
  if (it == cookies_.end()) {
    Cookie c;
    if (request_) {
      if (const Cookie* from = request_->FindCookie(name)) {
        // Only the value and subkeys are taken over. Expiry and path start unset, so a page that
        // needs them has to set them again.
        c.value = from->value;
        c.keys = from->keys;
        c.has_keys = from->has_keys;
      }
    }
    it = cookies_.emplace(key, std::make_pair(Text(name), std::move(c))).first;
  }
  return it->second.second;
}

// Status and cookies are not among these lines; they are read through Status and cookies(). Added
// headers of the same name stay separate lines.
std::vector<std::pair<std::string, std::string>> Response::HeaderLines() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string type = ToUtf8(content_type_);
  if (!charset_.empty()) type += "; charset=" + ToUtf8(charset_);
  out.emplace_back("Content-Type", type);
  if (!cache_control_.empty()) out.emplace_back("Cache-Control", ToUtf8(cache_control_));
  if (expires_at_) out.emplace_back("Expires", HttpDate(*expires_at_));
  for (const auto& [k, v] : headers_) out.emplace_back(ToUtf8(k), ToUtf8(v));
  return out;
}

// ---- ValueStore ----

namespace {

// The lower-case form of a name for a look-up in an index, written into a
// buffer of the thread's so that a read allocates nothing.
const Text& LowerKey(TextView name) {
  // The next call on the same thread overwrites this buffer, so use the returned reference at
  // once. Set makes its own key instead, because it moves the key into the index.
  thread_local Text key;
  key.assign(name);
  for (char16_t& c : key) c = LowerChar(c);
  return key;
}

}  // namespace

Variant ValueStore::Get(TextView name) const {
  const Text& key = LowerKey(name);
  // Readers share the lock, and the value is copied out before it is released, so a later Set
  // cannot change what the caller got.
  std::shared_lock lock(mu_);
  const auto it = index_.find(key);
  return it == index_.end() ? Variant() : entries_[it->second].value;
}

bool ValueStore::Has(TextView name) const {
  const Text& key = LowerKey(name);
  std::shared_lock lock(mu_);
  return index_.count(key) > 0;
}

void ValueStore::Set(TextView name, Variant value) {
  Text key = LCase(name);
  std::unique_lock lock(mu_);
  const auto it = index_.find(key);
  // Marks the store even when the new value equals the old one.
  MarkWritten();
  if (it != index_.end()) {
    // An overwritten item keeps its position and the spelling of its first write.
    entries_[it->second].value = std::move(value);
    return;
  }
  // The size before the push is the position the new entry will take.
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back(Entry{Text(name), std::move(value)});
}

void ValueStore::Remove(TextView name) {
  std::unique_lock lock(mu_);
  const auto it = index_.find(LCase(name));
  if (it == index_.end()) return;
  MarkWritten();
  // The position is copied first because erasing it from the index invalidates the iterator.
  const size_t pos = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  // Entries behind the removed one moved down by one, so their positions follow: with a, b, c at
  // 0, 1, 2, removing b turns c's 2 into 1.
  for (auto& [k, p] : index_) {
    if (p > pos) --p;
  }
}

void ValueStore::RemoveAll() {
  std::unique_lock lock(mu_);
  // Clearing an empty store does not count as a write, so it does not by itself make a new session
  // look used.
  if (!entries_.empty()) MarkWritten();
  entries_.clear();
  index_.clear();
}

// Gives a copy, so the caller can walk the names while others change the store; a name in it may
// be gone by then.
std::vector<Text> ValueStore::Names() const {
  std::shared_lock lock(mu_);
  std::vector<Text> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.name);
  return out;
}

int32_t ValueStore::Count() const {
  std::shared_lock lock(mu_);
  return static_cast<int32_t>(entries_.size());
}

// ---- Application ----

namespace {
// How many times this thread has locked, and below it which Application it locked. Being per
// thread, they let Unlock tell whether the caller is the holder.
thread_local int g_lock_depth = 0;
thread_local Application* g_locked = nullptr;
}  // namespace

void Application::Lock() {
  // The lock is recursive: a page may lock again while holding it, and two calls of Lock need two
  // of Unlock. The count rises only after the lock is obtained.
  lock_.lock();
  ++g_lock_depth;
  g_locked = this;
}

void Application::Unlock() {
  // An Unlock without a matching Lock on this thread does nothing; unlocking a mutex the thread
  // does not own would be undefined behaviour.
  if (g_locked != this || g_lock_depth == 0) return;
  --g_lock_depth;
  if (g_lock_depth == 0) g_locked = nullptr;
  lock_.unlock();
}

// Undoes all the nested locks. It must run on the thread that ran the page, as another thread sees
// only its own count.
void ReleaseApplicationLock() {
  while (g_locked && g_lock_depth > 0) g_locked->Unlock();
}

// ---- object registry ----

namespace {

struct Registry {
  std::mutex mu;
  std::map<Text, ObjectFactory> factories;  // lower-case names
};

// Never destroyed: objects may be created by name from destructors that run
// at process exit.
Registry& GetRegistry() {
  static Registry* const r = new Registry;
  return *r;
}

}  // namespace

void RegisterClass(TextView name, ObjectFactory factory) {
  auto& r = GetRegistry();
  std::lock_guard lock(r.mu);
  // Registering a name again replaces its earlier factory.
  r.factories[LCase(name)] = std::move(factory);
}

std::shared_ptr<Object> CreateRegistered(TextView name) {
  ObjectFactory f;
  {
    auto& r = GetRegistry();
    std::lock_guard lock(r.mu);
    const auto it = r.factories.find(LCase(name));
    if (it == r.factories.end()) return nullptr;
    // The factory is copied out and called after the registry lock is released. It may then create
    // other registered objects itself; under the lock that would deadlock, as the mutex is not
    // recursive.
    f = it->second;
  }
  return f();
}

// ---- Server ----

Text Server::MapPath(TextView path) const { return MapVirtualPath(physical_root_, script_dir_, path); }

Text Server::HTMLEncode(TextView t) const { return HtmlText(t); }

std::shared_ptr<Object> Server::CreateObject(TextView name) {
  auto object = CreateRegistered(name);
  // A factory that returns nullptr ends here too, just like an unknown name.
  if (!object) {
    throw ScriptError(kCannotCreateObject);
  }
  if (auto hooks = std::dynamic_pointer_cast<PageHooks>(object)) {
    if (context_) {
      // The object joins the page's list only after OnStartPage returns, so one whose start throws
      // gets no OnEndPage. Without a context neither hook is run.
      hooks->OnStartPage(*context_);
      context_->AddPageObject(hooks);
    }
  }
  return object;
}

// ---- ScriptingContext ----

void ScriptingContext::EndPageObjects() {
  // The list is moved out first, so a hook that creates further page objects does not disturb the
  // loop. Those new ones wait in page_objects_ for another call, while the objects handled here
  // are not run twice.
  auto objects = std::move(page_objects_);
  page_objects_.clear();
  for (auto& o : objects) o->OnEndPage();
}

bool ScriptingContext::TakePost() {
  // With no limit attached or no request to take an address from, posts pass uncounted.
  if (!post_limit_ || !request_) return true;
  return post_limit_->Take(request_->ServerVariables(u"REMOTE_ADDR"), Now());
}

}  // namespace zelkor::host
