// LIB_WSAP: reading a posted message or an answer, the answer's items, the
// page's own address.
#include <algorithm>
#include <map>
#include <mutex>

#include "components/lib_wsap.h"
#include "components/wsap_sign.h"
#include "host/digest.h"
#include "host/errors.h"
#include "support/lib_coder.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

namespace {

// Signatures already read, per application, with their sending time, so
// that a message is read once.
class SeenSignatures {
 public:
  // True the first time the signature is offered within the window.
  bool FirstSight(const void* application, const std::string& sign, int64_t sent, int64_t now, int32_t window) {
    // Seen() hands the same object to every reader in the process, so purging and inserting share
    // one lock: two threads offering the same signature cannot both be told it is new.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = seen_.begin(); it != seen_.end();) {
      // An entry must outlive the time check in read_message. With a window of 300 it goes once
      // its sending time is more than 660 seconds back, while a message is already refused when
      // more than 300 seconds old.
      it = it->second < now - 2 * static_cast<int64_t>(window) - 60 ? seen_.erase(it) : std::next(it);
    }
    // emplace inserts only when the pair is absent and reports that in second. The application
    // pointer is part of the key, so applications do not share entries.
    return seen_.emplace(std::make_pair(application, sign), sent).second;
  }

 private:
  std::mutex mu_;
  std::map<std::pair<const void*, std::string>, int64_t> seen_;
};

SeenSignatures& Seen() {
  static SeenSignatures seen;
  return seen;
}

// The seconds of a "sign_time" value ("SECONDS-NONCE"); false when it is
// none.
bool SignTime(const Text& value, int64_t& seconds) {
  const size_t dash = value.find(u'-');
  const Text digits = value.substr(0, dash);
  // Twelve digits cannot overflow int64_t. Without a dash, substr has returned the whole text, so
  // npos must be refused here; at least one character must follow the dash. "1700000000-a" passes,
  // "1700000000-" does not.
  if (digits.empty() || digits.size() > 12 || dash == Text::npos || dash + 1 >= value.size()) return false;
  seconds = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    seconds = seconds * 10 + (c - u'0');
  }
  return true;
}

// True when the serialised document declares a document type: a DOCTYPE
// can stand only before the root element.
bool HasDoctype(const Text& serialised) {
  const size_t doctype = serialised.find(u"<!DOCTYPE");
  if (doctype == Text::npos) return false;
  // Finds the first "<" that opens an element, taken as the root. "<!DOCTYPE" after that point is
  // mere content, such as a CDATA section, and does not count.
  for (size_t i = 0; i + 1 < serialised.size(); ++i) {
    if (serialised[i] != u'<') continue;
    const char16_t c = serialised[i + 1];
    if (c != u'?' && c != u'!' && c != u'/') return doctype < i;
  }
  // No element start was found at all, so the declaration counts.
  return true;
}

}  // namespace

// Parses first, then checks the sender, and fills list last. out.url and out.encrypt are set
// before the sender is checked, so a caller must drop out when the result is false. ErrType is
// left to the caller, as the code differs for requests and answers.
bool LIB_WSAP::read_message(const std::string& raw, const Text* text, const Text& url_entry, const Text& peer,
                            const std::string& bound, LIB_Tree& list, ReadResult& out, Text* serialised) {
  LIB_XML x;
  try {
    x.init();
    // A null text marks a posted request, which LIB_XML reads through the page objects; an answer
    // comes as text. The same test later separates the two kinds in the replay check.
    if (text == nullptr) {
      x.set_page_objects(server_, request_);
      x.LoadRequest();
    } else {
      x.LoadXML(*text);
    }
  } catch (const ScriptError&) {
    return false;
  }
  if (x.ErrType() != 0) return false;
  const Text doc = x.xml();
  if (HasDoctype(doc)) return false;

  x.Load_Node(u"configure");
  const Text node = x.item(u"node", 0);
  out.encrypt = x.item(u"encrypt_field", 0);
  out.url = x.item(url_entry, 0);
  const Text sign = x.item(u"sign", 0);
  const Text sign_time = x.item(u"sign_time", 0);

  const ExchangeSettings& s = settings();
  // The lower-cased peer is compared exactly, so an entry of unsigned_peers matches only when held
  // in lower case.
  if (sign.empty()) {
    // Unsigned: only from a peer the site names for that.
    if (peer.empty() || std::find(s.unsigned_peers.begin(), s.unsigned_peers.end(), LCase(peer)) ==
                            s.unsigned_peers.end()) {
      return false;
    }
  } else {
    // A signature that cannot be checked is refused, even from a peer whose unsigned messages
    // would be read.
    if (s.secret.empty()) return false;
    size_t at = 0, len = 0;
    // An HMAC-SHA256 has 32 bytes, hence 64 hex digits.
    if (!wsap::FindSign(raw, at, len) || len != 64) return false;
    const std::string given = raw.substr(at, len);
    // FindSign searches bytes while sign comes from the parsed configure entry. Both must agree,
    // or the signature would be checked on another element than the one read.
    if (!SameText(FromUtf8(given), sign)) return false;
    std::string unsigned_bytes = raw;
    // The sender signed the message with this value empty; erasing the digits and keeping the tags
    // restores those bytes.
    unsigned_bytes.erase(at, len);
    const std::string expected = wsap::Signature(s.secret, unsigned_bytes, bound);
    if (!SameText(FromUtf8(expected), LCase(sign))) return false;
    int64_t sent = 0;
    if (!SignTime(sign_time, sent)) return false;
    const int64_t now = wsap::UnixSeconds();
    // The window runs both ways to allow for clocks that differ: with 300, a message stamped 1000
    // is read from 700 to 1300.
    if (sent > now + s.window || sent < now - s.window) return false;
    const std::string key = given;
    // Lets one object call LoadReturn again on an answer it has already accepted; a request has no
    // such exception.
    const bool again = text != nullptr && std::find(accepted_returns_.begin(), accepted_returns_.end(), key) != accepted_returns_.end();
    const void* app = context_ != nullptr ? static_cast<const void*>(context_->Application().get()) : nullptr;
    // This check comes last because FirstSight records what it is offered: a message with a bad
    // signature or time must leave no entry. The suffix keeps requests ("q") and answers ("a")
    // apart.
    if (!again && !Seen().FirstSight(app, key + (text == nullptr ? "q" : "a"), sent, now, s.window)) return false;
    if (text != nullptr && !again) accepted_returns_.push_back(key);
    out.sign = sign;
  }

  list.init();
  x.Load_Node(node);
  // When the node named by configure does not load, the list stays empty and the message still
  // counts as read.
  if (x.ErrType() == 0) {
    for (int32_t i = 0; i < x.count(); ++i) list.add(x.item(field_key_, i), x.item(field_value_, i));
  }
  if (serialised != nullptr) *serialised = doc;
  return true;
}

void LIB_WSAP::LoadRequest() {
  // Set before the message is checked, so Request() works even when the body is refused.
  raw_query_ = request_ ? request_->QueryStringRaw() : Text();
  if (!request_) {
    err_type_ = 11;
    return;
  }
  // Reads into locals and moves them to the members only on success, so a refused message leaves
  // the items of an earlier read untouched.
  auto list = std::make_unique<LIB_Tree>();
  ReadResult r;
  Text doc;
  if (!read_message(std::string(request_->BinaryRead()), nullptr, u"send_url", request_->ServerVariables(u"REMOTE_ADDR"),
                    std::string(), *list, r, &doc)) {
    err_type_ = 11;
    return;
  }
  request_list_ = std::move(list);
  request_text_ = doc;
  request_url_ = r.url;
  encrypt_request_ = r.encrypt;
  request_sign_ = ToUtf8(r.sign);
  request_loaded_ = true;
}

void LIB_WSAP::LoadReturn() {
  if (return_datas_.empty()) return;
  auto list = std::make_unique<LIB_Tree>();
  ReadResult r;
  if (!read_message(return_bytes_, &return_datas_, u"revert_url", return_peer_, return_bound_, *list, r, nullptr)) {
    err_type_ = 12;
    return;
  }
  return_list_ = std::move(list);
  return_url_ = r.url;
  encrypt_return_ = r.encrypt;
  return_loaded_ = true;
}

Variant LIB_WSAP::RequestTree() const {
  return request_loaded_ && request_list_ ? request_list_->tree() : Variant();
}

Variant LIB_WSAP::ReturnTree() const { return return_loaded_ && return_list_ ? return_list_->tree() : Variant(); }

Text LIB_WSAP::item_value(const LIB_Tree* list, bool loaded, const Text& encrypt_list, const Text& strname,
                          const Text& strkey) const {
  if (!loaded || list == nullptr) return Text();
  const Text value = list->item(strname);
  // A strkey of "0" asks for the value as it travelled, even when its name is listed as
  // enciphered.
  if (strkey == u"0" || value.empty()) return value;
  // The commas around both texts force a whole-name match: "card" is found in "text,card" but not
  // in "cards".
  const bool listed = InStr(u"," + encrypt_list + u",", u"," + strname + u",", TextCompare) > 0;
  if (!listed && strkey.empty()) return value;
  // An explicit strkey wins over key_, and it deciphers even a name that is not listed.
  const Text& password = strkey.empty() ? key_ : strkey;
  if (password.empty()) return value;
  return LIB_Coder().DeCrypt(password, value, 1);
}

Text LIB_WSAP::RequestData(const Text& strname, const Text& strkey) const {
  if (strname.empty()) return request_text_;
  return item_value(request_list_.get(), request_loaded_, encrypt_request_, strname, strkey);
}

Text LIB_WSAP::ReturnData(const Text& strname, const Text& strkey) const {
  if (strname.empty()) return return_datas_;
  return item_value(return_list_.get(), return_loaded_, encrypt_return_, strname, strkey);
}

Text LIB_WSAP::Request(const Text& strer) const {
  if (strer.empty()) return raw_query_;
  const Text head = strer + u"=";
  for (const Text& part : Split(raw_query_, u"&")) {
    // For "a=1&b=x%20y" and strer "B", the head "B=" has length 2, so Mid from 3 gives "x%20y".
    // The first match wins.
    if (StartsWith(part, head, TextCompare)) return Mid(part, Len(head) + 1);
  }
  return Text();
}

namespace {

Text OwnAddress(const Request* request, bool cut) {
  if (request == nullptr) return Text();
  Text url = LCase(request->ServerVariables(u"HTTPS")) == u"off" ? u"http://" : u"https://";
  url += request->ServerVariables(u"server_name");
  const Text port = request->ServerVariables(u"server_port");
  // Only port 80 is left out; an https address on 443 carries ":443".
  if (port != u"80") url += u":" + port;
  url += request->ServerVariables(u"url");
  Text query = request->QueryStringRaw();
  if (cut) {
    // "id=5&&&&&x=1" becomes "id=5".
    const size_t tail = query.find(u"&&&&&");
    if (tail != Text::npos) query.resize(tail);
  }
  if (!query.empty()) url += u"?" + query;
  return url;
}

}  // namespace

Text LIB_WSAP::ServerURL() const { return OwnAddress(request_.get(), true); }

Text LIB_WSAP::ServerURLs() const { return OwnAddress(request_.get(), false); }

Text LIB_WSAP::SendUrl() {
  // The computed address is kept, so later calls return it until SendUrl sets another value.
  if (send_url_.empty()) send_url_ = ServerURL();
  return send_url_;
}

Text LIB_WSAP::RevertUrl() {
  if (revert_url_.empty()) revert_url_ = ServerURL();
  return revert_url_;
}

}  // namespace zelkor
