// LIB_WSAP: the object, its settings, the message writer and the sending.
#include "components/lib_wsap.h"

#include <cmath>

#include "components/wsap_sign.h"
#include "host/clock.h"
#include "host/codepage.h"
#include "host/digest.h"
#include "host/errors.h"
#include "host/http_client.h"
#include "support/lib_coder.h"
#include "support/lib_ini.h"
#include "support/lib_xcml.h"

namespace zelkor {

using namespace host;

namespace {

// The configuration file of a site that no page object's loader named.
constexpr char16_t kConfigFile[] = u"/common/Zelkor_CMS_common.ini";
constexpr char16_t kSection[] = u"Exchange";

// The host of an address ("" when it has none), without user part or port.
Text AddressHost(const Text& url) {
  // InStr counts from 1 and gives 0 for no match. After a four-letter scheme it returns 5, and Mid
  // at 8 starts on the first character behind the separator.
  const int32_t scheme = InStr(url, u"://");
  if (scheme == 0) return Text();
  Text rest = Mid(url, scheme + 3);
  // Path, query and fragment go first, so that an "@" or ":" inside them is not taken for a user
  // part or a port.
  const size_t end = rest.find_first_of(u"/?#");
  if (end != Text::npos) rest.resize(end);
  // The last "@" counts, so a user part that contains one itself is dropped whole.
  const size_t at = rest.rfind(u'@');
  if (at != Text::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host holds colons of its own, so it is returned before the port cut, without
  // its brackets. An unclosed bracket is returned as it stands.
  if (!rest.empty() && rest[0] == u'[') {
    const size_t close = rest.find(u']');
    return close == Text::npos ? rest : rest.substr(1, close - 1);
  }
  const size_t colon = rest.find(u':');
  if (colon != Text::npos) rest.resize(colon);
  // Lower case is also the form in which settings() stores the unsigned peers.
  return LCase(rest);
}

}  // namespace

namespace wsap {

// Now() counts days, and day 25569 is 1 January 1970. Adding 0.5 before the floor rounds to the
// nearest second, as a day fraction is seldom exact: 25570.5 gives 1.5 * 86400 = 129600.
int64_t UnixSeconds() { return static_cast<int64_t>(std::floor((Now() - 25569.0) * 86400.0 + 0.5)); }

Text ReplyText(std::string_view bytes) {
  // A lead byte that ends the reply has no partner: it reads "?".
  size_t i = 0;
  bool lone = false;
  while (i < bytes.size()) {
    // A lead byte takes the next byte with it, whatever that byte is. The walk therefore has to
    // start at the beginning; looking at the last byte alone could not tell a lead byte from the
    // second half of a pair.
    if (IsLeadByte(static_cast<uint8_t>(bytes[i]))) {
      if (i + 1 == bytes.size()) {
        lone = true;
        break;
      }
      i += 2;
    } else {
      ++i;
    }
  }
  LIB_Coder coder;
  Text out = coder.Byte2Str(lone ? bytes.substr(0, bytes.size() - 1) : bytes);
  if (lone) out.push_back(u'?');
  return out;
}

// Finds the first sign element and returns where its value starts and how long it is;
// "<sign>ab</sign>" gives 6 and 2. An empty value still counts as found, with length 0. On false
// the two outputs are left unset.
bool FindSign(std::string_view raw, size_t& value_at, size_t& value_len) {
  static constexpr std::string_view kOpen = "<sign>";
  static constexpr std::string_view kClose = "</sign>";
  const size_t open = raw.find(kOpen);
  if (open == std::string_view::npos) return false;
  const size_t close = raw.find(kClose, open + kOpen.size());
  if (close == std::string_view::npos) return false;
  value_at = open + kOpen.size();
  value_len = close - value_at;
  return true;
}

// HMAC-SHA256 in hex over the message with its sign value empty, followed by bound. For an answer,
// bound is the request's signature, which ties the answer to that one request; for a request it is
// empty.
std::string Signature(const Text& secret, std::string_view unsigned_bytes, std::string_view bound) {
  std::string message(unsigned_bytes);
  message.append(bound);
  return ToUtf8(HexText(HmacSha256(ToUtf8(secret), message)));
}

}  // namespace wsap

// ---- page hooks and settings ----

void LIB_WSAP::OnStartPage(ScriptingContext& context) {
  context_ = &context;
  request_ = context.Request();
  server_ = context.Server();
  init();
}

void LIB_WSAP::OnEndPage() {
  finish();
  request_.reset();
  server_.reset();
  context_ = nullptr;
}

// Runs its body once: finish() drops the lists but leaves initialised_ set, so another call keeps
// the settings made since.
void LIB_WSAP::init() {
  if (initialised_) return;
  initialised_ = true;
  err_type_ = 1;
  err_data_.clear();
  status_ = -1;
  url_.clear();
  send_method_ = u"GET";
  request_method_ = u"GET";
  field_key_ = u"key";
  field_value_ = u"value";
  key_.clear();
}

void LIB_WSAP::finish() {
  send_list_.reset();
  request_list_.reset();
  revert_list_.reset();
}

namespace {

bool IsMethod(const Text& upper) { return InStr(u",POST,GET,", u"," + upper + u",") > 0; }

}  // namespace

// Accepts any letter case; a method other than POST or GET leaves the earlier one in force.
void LIB_WSAP::SendMethod(const Text& value) {
  const Text m = UCase(value);
  if (IsMethod(m)) send_method_ = m;
}

void LIB_WSAP::RequestMethod(const Text& value) {
  const Text m = UCase(value);
  if (IsMethod(m)) request_method_ = m;
}

const LIB_WSAP::ExchangeSettings& LIB_WSAP::settings() {
  if (have_settings_) return settings_;
  // Set before reading, so a missing server or an unreadable file is not tried again. A call
  // before OnStartPage() therefore fixes the defaults for this object.
  have_settings_ = true;
  if (!server_) return settings_;
  try {
    const Text site_config = context_ != nullptr ? context_->SiteConfig() : Text();
    LIB_INI ini;
    ini.filename(server_->MapPath(site_config.empty() ? Text(kConfigFile) : site_config));
    settings_.secret = ini.key(kSection, u"secret");
    const Text window = Trim(ini.key(kSection, u"window"));
    // At most six digits, so the number cannot exceed 999999 and CLng cannot overflow. Anything
    // else keeps the default window.
    if (!window.empty() && window.size() <= 6 && window.find_first_not_of(u"0123456789") == Text::npos) {
      settings_.window = CLng(Variant(window));
    }
    for (const Text& peer : Split(ini.key(kSection, u"unsigned_peers"), u",")) {
      const Text p = LCase(Trim(peer));
      if (!p.empty()) settings_.unsigned_peers.push_back(p);
    }
  } catch (const ScriptError&) {
    settings_ = ExchangeSettings();  // no readable configuration: nothing trusted
  }
  return settings_;
}

// ---- items and messages ----

void LIB_WSAP::add_item(std::unique_ptr<LIB_Tree>& list, Text& encrypt_list, const Text& strname,
                        const Text& strvalue, const Text& strkey) {
  if (strname.empty()) return;
  // The list is created with the first named item, so a null list tells SendData() and
  // RevertData() that nothing was added.
  if (!list) {
    list = std::make_unique<LIB_Tree>();
    list->init();
  }
  Text value = strvalue;
  // A value is encrypted only when strkey, the value and key_ are all filled; otherwise it is
  // stored as given. The strkey "1" stands for key_ and records the field name, once, in
  // encrypt_list. Any other strkey is itself the password, and the field is not listed.
  if (!strkey.empty() && !strvalue.empty() && !key_.empty()) {
    Text password = strkey;
    if (strkey == u"1") {
      password = key_;
      if (encrypt_list.empty()) {
        encrypt_list = strname;
      } else if (InStr(u"," + encrypt_list + u",", u"," + strname + u",", TextCompare) == 0) {
        encrypt_list += u"," + strname;
      }
    }
    value = LIB_Coder().EnCrypt(password, strvalue, 1);
  }
  list->add(strname, value);
}

void LIB_WSAP::SendAdd(const Text& strname, const Text& strvalue, const Text& strkey) {
  add_item(send_list_, encrypt_send_, strname, strvalue, strkey);
}

// Builds the message with an empty sign element, signs those bytes and then puts the signature
// into the gap. sign_out stays empty whenever the result is unsigned, as it is without a secret.
Text LIB_WSAP::build_message(const LIB_Tree& list, const Text& encrypt_list, const Text& url_entry,
                             const Text& url_value, const std::string& bound, std::string& sign_out) {
  sign_out.clear();
  const Text& secret = settings().secret;
  LIB_XCML x;
  x.init();
  x.isspace(false);
  x.model(u"WSAP");
  // A request travels in UTF-8, an answer in the code page: the
  // declaration names what the bytes are.
  const bool answer = url_entry != u"send_url";
  if (answer) x.xml_encoding(kAnswerEncoding);
  x.configure(u"add", u"encrypt_field", encrypt_list);
  x.configure(u"add", url_entry, url_value);
  if (!secret.empty()) {
    // Added before signing, so the signature covers the time as well. The empty sign entry after
    // it reserves the place for the value.
    x.configure(u"add", u"sign_time", NumText(wsap::UnixSeconds()) + u"-" + HexText(SecretBytes(8)));
    x.configure(u"add", u"sign", Text());
  }
  x.field(field_key_ + u"," + field_value_);
  if (x.err()) return Text();
  Variant tree = list.tree();
  // A list without rows gives no array; the message then carries only its configuration entries.
  const int32_t n = IsArray(tree) ? UBound(tree) + 1 : 0;
  for (int32_t i = 0; i < n; ++i) {
    x.add();
    x.item(u"1", CStr(tree(i, 0)));
    x.item(u"2", CStr(tree(i, 1)));
  }
  Text text = x.xml();
  if (secret.empty() || text.empty()) return text;
  // The signature covers the message as it travels: UTF-8 for a request,
  // the code page for an answer (which also covers the request's).
  const std::string bytes = answer ? ToAnsi(text) : ToUtf8(text);
  size_t at = 0, len = 0;
  if (!wsap::FindSign(bytes, at, len) || len != 0) return text;  // left unsigned: the peer refuses it
  sign_out = wsap::Signature(secret, bytes, bound);
  // The position is searched again in the text because at counts bytes: a non-ASCII character
  // ahead of it takes several bytes but fewer text units. The 6 is the length of "<sign>".
  const size_t pos = text.find(u"<sign>");
  text.insert(pos + 6, FromUtf8(sign_out));
  return text;
}

// Ready-made text wins over the item list. With a secret set, each call that builds from the list
// signs again with a new sign_time, so two results differ.
Text LIB_WSAP::SendData() {
  if (!send_text_.empty()) return send_text_;
  if (!send_list_) return Text();
  std::string sign;
  return build_message(*send_list_, encrypt_send_, u"send_url", SendUrl(), std::string(), sign);
}

Text LIB_WSAP::RevertData() {
  if (!revert_text_.empty()) return revert_text_;
  if (!revert_list_) return Text();
  std::string sign;
  // Passing request_sign_ makes the answer's signature cover the signature of the request it
  // replies to.
  return build_message(*revert_list_, encrypt_revert_, u"revert_url", RevertUrl(), request_sign_, sign);
}

void LIB_WSAP::RevertAdd(const Text& strname, const Text& strvalue, const Text& strkey) {
  add_item(revert_list_, encrypt_revert_, strname, strvalue, strkey);
}

// ---- sending ----

void LIB_WSAP::SendHttp(const Text& strurl, const Text& strdata) {
  err_data_.clear();
  const Text address = strurl.empty() ? url_ : strurl;
  const Text data = strdata.empty() ? SendData() : strdata;
  // The data decides the method and overrides an earlier SendMethod() choice: empty data goes as
  // GET, anything else as POST.
  SendMethod(data.empty() ? u"GET" : u"POST");
  HttpRequest http;
  try {
    http.Open(send_method_, address);
  } catch (const ScriptError&) {
    err_type_ = 4;
    return;
  }
  try {
    http.Send(data);
  } catch (const ScriptError&) {
    err_type_ = 5;
    return;
  }
  status_ = http.status();
  // Status 0 is let through like 200. For any other status the body goes to err_data_ and the
  // return fields keep their earlier values.
  if (status_ != 0 && status_ != 200) {
    err_data_ = wsap::ReplyText(http.body());
    return;
  }
  return_bytes_ = http.body();
  return_datas_ = wsap::ReplyText(return_bytes_);
  // The answer must cover the signature of what went out.
  const std::string sent = ToUtf8(data);
  size_t at = 0, len = 0;
  return_bound_ = wsap::FindSign(sent, at, len) ? sent.substr(at, len) : std::string();
  return_peer_ = AddressHost(address);
}

// Each character carries two raw bytes, the low one first: 0x4241 becomes 0x41, 0x42 and reads
// "AB".
Text LIB_WSAP::Byte2Str(const Text& strer) const {
  std::string bytes;
  bytes.reserve(strer.size() * 2);
  for (char16_t c : strer) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return wsap::ReplyText(bytes);
}

}  // namespace zelkor
