/*
 * Collects the parts of a mail through setters, renders them as MIME text and uploads that text to
 * an SMTP server with libcurl. The setters refuse line breaks and malformed addresses before
 * storing anything, so Mime can join the stored texts into header lines without checking them
 * again. Send splits the server text, requires a sender and a recipient, renders the whole message
 * and only then opens a connection. The same server text also decides whether a sign-in needs TLS.
 * Failures found here leave as ScriptError through Fail or the throw at the end of Send.
 */
#include "host/mail_message.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/clock.h"
#include "host/codepage.h"
#include "host/datetime.h"
#include "host/digest.h"
#include "host/errors.h"
#include "host/http_client.h"
#include "host/web_objects.h"

namespace zelkor::host {
namespace {

[[noreturn]] void Fail(const char16_t* why) { throw ScriptError(kMailError, why, u"Jmail.Message"); }

// Header values are written straight into CR LF separated lines, so a break inside one would start
// a header of its own.
bool HasBreak(TextView t) {
  for (char16_t c : t) {
    if (c == u'\r' || c == u'\n' || c == u'\0') return true;
  }
  return false;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
    // extend its sign and push the table index out of range.
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over gives two letters and "==", two bytes give three letters and "=". "M"
  // (0x4D) has the top six bits 19 and then 16, so it becomes "TQ==".
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Turns the false result of ToCharset into the component's own error, so callers can use the
// returned bytes directly.
std::string Encoded(TextView t, const std::string& charset) {
  std::string bytes;
  if (!ToCharset(t, charset, bytes)) Fail(u"The character set is not known");
  return bytes;
}

// A header text as encoded words of at most 45 bytes each, split between
// characters, joined by folding white space.
std::string EncodedWords(TextView t, const std::string& charset) {
  if (t.empty()) return std::string();
  std::string out;
  Text chunk;
  std::string chunk_bytes;
  auto flush = [&] {
    if (chunk.empty()) return;
    // The blank after CR LF marks a continuation line; without it the next encoded word would be
    // read as a new header.
    if (!out.empty()) out += "\r\n ";
    out += "=?" + charset + "?B?" + Base64(chunk_bytes) + "?=";
    chunk.clear();
    chunk_bytes.clear();
  };
  for (size_t i = 0; i < t.size(); ++i) {
    size_t n = 1;
    // A surrogate pair is converted as one piece, since neither half is a character alone. A high
    // surrogate at the very end stays a single unit.
    if (t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size()) n = 2;
    const Text piece(t.substr(i, n));
    const std::string piece_bytes = Encoded(piece, charset);
    // 45 bytes make 60 Base64 letters, which with "=?gb2312?B?" and "?=" is 73, within the 75 that
    // MIME allows an encoded word. With two-byte characters a word closes after 22 of them (44
    // bytes), as the next would make 46.
    if (!chunk.empty() && chunk_bytes.size() + piece_bytes.size() > 45) flush();
    chunk += piece;
    chunk_bytes += piece_bytes;
    i += n - 1;
  }
  flush();
  return out;
}

std::string DateHeader() {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The clock is read once, so the weekday and the date parts agree even when midnight passes
  // during the call.
  const double now = Now();
  const DateParts p = SplitDate(now);
  char buf[64];
  // The host clock is local time of unknown offset: "-0000" says so.
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d -0000", kDays[Weekday(now) - 1], p.day,
                kMonths[p.month - 1], p.year, p.hour, p.minute, p.second);
  return buf;
}

// host and port of a server text; false when it is no plain host name or
// address with an optional port.
bool SplitServer(TextView server, std::string& host, int& port) {
  const std::string s = ToUtf8(server);
  std::string name;
  std::string rest;
  // An IPv6 address has colons of its own, so the brackets decide where the host ends and the port
  // begins. They stay part of the name, as a URL needs them.
  if (!s.empty() && s[0] == '[') {
    const size_t close = s.find(']');
    if (close == std::string::npos) return false;
    name = s.substr(0, close + 1);
    rest = s.substr(close + 1);
    for (size_t i = 1; i < close; ++i) {
      const char c = s[i];
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    }
  } else {
    const size_t colon = s.find(':');
    name = s.substr(0, colon);
    rest = colon == std::string::npos ? std::string() : s.substr(colon);
    // Send puts this name into a URL, so characters that have a meaning there, such as "/", "@" or
    // "?", are refused.
    for (const char c : name) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    }
  }
  if (name.empty() || name == "[]") return false;
  port = 25;
  if (!rest.empty()) {
    // The colon is counted in the size, so 2 to 6 means one to five digits. The largest value is
    // 99999, which fits an int before the range check below.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    port = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
      port = port * 10 + (rest[i] - '0');
    }
    if (port < 1 || port > 65535) return false;
  }
  // The host is written only on success, whereas the port may already have changed when the
  // function returns false.
  host = name;
  return true;
}

// The read position of an upload. The text is borrowed, so it must outlive the transfer.
struct Upload {
  const std::string* data;
  size_t at = 0;
};

// Copies as much as fits and moves the position on. Once everything is sent it returns 0, which
// libcurl takes as the end of the data.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, up->data->size() - up->at);
  std::memcpy(buffer, up->data->data() + up->at, n);
  up->at += n;
  return n;
}

// Claims all bytes as taken, because a smaller count would make libcurl abort the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool IsSingleMailAddress(TextView address) {
  if (address.empty()) return false;
  size_t at_count = 0;
  for (char16_t c : address) {
    // The first test covers the blank and all control characters below it, CR, LF and NUL
    // included. The others would break the "<address>" form or the comma-separated To line.
    if (c <= u' ' || c == u'<' || c == u'>' || c == u',' || c == u';' || c == 0x7F) return false;
    if (c == u'@') ++at_count;
  }
  const size_t at = address.find(u'@');
  // Both sides of the "@" need at least one character: "a@b" passes, "@b" and "a@" do not.
  return at_count == 1 && at > 0 && at + 1 < address.size();
}

bool IsLoopbackServer(TextView server) {
  std::string host;
  int port = 0;
  if (!SplitServer(server, host, port)) return false;
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A server that is not recognised here counts as remote, and Send then insists on TLS for a
  // sign-in.
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 1;
  int value = 0;
  bool digit = false;
  for (size_t i = 4; i < host.size(); ++i) {
    const char c = host[i];
    if (c == '.') {
      if (!digit) return false;
      ++parts;
      value = 0;
      digit = false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      value = value * 10 + (c - '0');
      // Checked after each digit, so a long run of digits stops here before the int could
      // overflow.
      if (value > 255) return false;
      digit = true;
    } else {
      return false;
    }
  }
  return digit && parts == 3;
}

void MailMessage::CharSet(TextView value) {
  // Only line breaks are refused at this point; whether the name is known shows when Mime converts
  // with it.
  if (HasBreak(value)) Fail(u"The character set is not valid");
  charset_ = Text(value);
}

void MailMessage::From(TextView value) {
  if (!IsSingleMailAddress(value)) Fail(u"The sender address is not valid");
  from_ = Text(value);
}

void MailMessage::FromName(TextView value) {
  if (HasBreak(value)) Fail(u"The sender name is not valid");
  from_name_ = Text(value);
}

void MailMessage::Subject(TextView value) {
  if (HasBreak(value)) Fail(u"The subject is not valid");
  subject_ = Text(value);
}

void MailMessage::AddRecipient(TextView value) {
  if (!IsSingleMailAddress(value)) Fail(u"The recipient address is not valid");
  // Duplicates are kept, and each entry appears in the To line and in the recipient list given to
  // the server.
  recipients_.emplace_back(value);
}

void MailMessage::Body(TextView value) {
  body_ = Text(value);
  html_ = false;
}

void MailMessage::HTMLBody(TextView value) {
  body_ = Text(value);
  html_ = true;
}

// The character set, the priority and the silent setting are kept for the next message.
void MailMessage::Clear() {
  from_.clear();
  from_name_.clear();
  subject_.clear();
  recipients_.clear();
  body_.clear();
  html_ = false;
  // Overwriting has to come before clear(), which resets the length but need not erase the
  // characters in the buffer.
  std::fill(pass_.begin(), pass_.end(), u'\0');
  user_.clear();
  pass_.clear();
}

std::string MailMessage::Mime() const {
  const std::string charset = ToUtf8(charset_);
  std::string probe;
  // Converting an empty text tests the name alone, so an unknown set raises before it is written
  // into a header.
  if (!ToCharset(u"", charset, probe)) Fail(u"The character set is not known");
  std::string m;
  m += "Date: " + DateHeader() + "\r\n";
  m += "From: ";
  if (!from_name_.empty()) m += EncodedWords(from_name_, charset) + " ";
  m += "<" + ToUtf8(from_) + ">\r\n";
  m += "To: ";
  for (size_t i = 0; i < recipients_.size(); ++i) m += (i ? ", <" : "<") + ToUtf8(recipients_[i]) + ">";
  m += "\r\n";
  m += "Subject: " + EncodedWords(subject_, charset) + "\r\n";
  // Without a sender, find gives npos and npos + 1 wraps to 0, so the domain is empty and substr
  // does not throw.
  const std::string domain = ToUtf8(from_.substr(from_.find(u'@') + 1));
  m += "Message-ID: <" + ToUtf8(HexText(SecretBytes(12))) + "@" + domain + ">\r\n";
  m += "X-Priority: " + std::to_string(priority_) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += std::string("Content-Type: ") + (html_ ? "text/html" : "text/plain") + "; charset=\"" + charset + "\"\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string body = Base64(Encoded(body_, charset));
  // MIME limits encoded lines to 76 characters. A body of 100 bytes gives 136 letters, sent as
  // lines of 76 and 60; an empty body adds no line.
  for (size_t i = 0; i < body.size(); i += 76) m += body.substr(i, 76) + "\r\n";
  return m;
}

bool MailMessage::Send(TextView server) {
  std::string host;
  int port = 0;
  if (!SplitServer(server, host, port)) Fail(u"The mail server is not valid");
  if (from_.empty()) Fail(u"The sender address is missing");
  if (recipients_.empty()) Fail(u"The recipient is missing");
  // Built before any connection, so an unknown character set raises without network traffic. The
  // upload points into this string, which must live until the transfer ends.
  const std::string message = Mime();

  // curl_global_init has to run once before the handles are used, and call_once makes parallel
  // first sends wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) Fail(u"The mail connection could not be made");
  CURL* c = curl.get();
  // Port 465 speaks TLS from the first byte; other ports start in plain SMTP and may switch with
  // STARTTLS.
  const bool smtps = port == 465;
  const std::string url = std::string(smtps ? "smtps://" : "smtp://") + host + ":" + std::to_string(port);
  const std::string from = "<" + ToUtf8(from_) + ">";
  // libcurl keeps the pointer to this list without copying it, so the list must stay alive until
  // the transfer is over.
  std::unique_ptr<curl_slist, ListDeleter> rcpt;
  for (const Text& r : recipients_) rcpt.reset(curl_slist_append(rcpt.release(), ("<" + ToUtf8(r) + ">").c_str()));
  const HttpClientSettings& net = HttpClientOptions();
  Upload up{&message};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a process
  // with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(net.connect_timeout_ms));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(net.total_timeout_ms));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  // For SMTP this is what makes libcurl send a mail, with the text drawn from ReadUpload.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  const std::string user = ToUtf8(user_);
  std::string pass = ToUtf8(pass_);
  const bool sign_in = !user.empty() || !pass.empty();
  if (sign_in) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
  }
  // Off the loopback interface a password goes only inside TLS: the
  // transfer fails before the sign-in when the server offers no STARTTLS.
  if (!smtps) {
    // CURLUSESSL_TRY takes STARTTLS when offered and otherwise continues unencrypted, which is
    // accepted for mail without a sign-in and for loopback servers.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     static_cast<long>(sign_in && !IsLoopbackServer(server) ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  }
  const CURLcode rc = curl_easy_perform(c);
  // Done before the result is examined, because the failure branches throw and would skip it.
  std::fill(pass.begin(), pass.end(), '\0');
  if (rc != CURLE_OK) {
    if (rc == CURLE_USE_SSL_FAILED) Fail(u"The mail server offers no TLS for the sign-in");
    if (rc == CURLE_LOGIN_DENIED) Fail(u"The mail server refused the sign-in");
    throw ScriptError(kMailError, u"The mail was not sent: " + FromUtf8(curl_easy_strerror(rc)), u"Jmail.Message");
  }
  // True is the only value returned, since a failure raises instead.
  return true;
}

void RegisterMailComponent() {
  static std::once_flag once;
  // Repeated calls register the class once; the factory makes a new, empty message each time it is
  // called.
  std::call_once(once, [] { RegisterClass(u"Jmail.Message", [] { return std::make_shared<MailMessage>(); }); });
}

}  // namespace zelkor::host
