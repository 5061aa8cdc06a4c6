// Query strings, form bodies and Cookie headers as a request brings them.
// The input's first line is the query string, the second the Cookie header,
// the third the Content-Type, the rest the body.
#include "fuzz_support.h"
#include "host/codepage.h"
#include "host/page_host.h"
#include "host/web_objects.h"

using namespace zelkor;

namespace {

size_t Parts(TextView raw) {
  size_t n = 0;
  for (const Text& part : host::Split(raw, u"&")) n += part.empty() ? 0 : 1;
  return n;
}

void CheckFields(const host::NameValues& fields, TextView raw) {
  FUZZ_CHECK(static_cast<size_t>(fields.Count()) <= Parts(raw), "at most one field a part");
  size_t values = 0;
  for (const Text& name : fields.Names()) {
    const auto* v = fields.Values(name);
    FUZZ_CHECK(v != nullptr && !v->empty(), "a listed name has values");
    values += v->size();
    FUZZ_CHECK(fields.Get(host::UCase(name)) == host::Join(*v, u", "), "values joined, name without case");
  }
  FUZZ_CHECK(values == Parts(raw), "one value a part");
}

// A text as the code page holds it.
Text Held(TextView t) { return host::FromAnsi(host::ToAnsi(t)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(fuzz::Bytes(data, size), 4);
  const Text query = host::FromUtf8(f[0]);
  const std::string cookie_header(f[1]);
  const Text content_type = host::FromUtf8(f[2]);

  host::NameValues fields;
  host::ParseUrlEncoded(query, fields);
  CheckFields(fields, query);

  // Any text of the code page survives URL coding.
  const Text plain = host::FromAnsi(f[0]);
  const Text encoded = host::UrlEncode(plain);
  FUZZ_CHECK(encoded.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%") ==
                 Text::npos,
             "URL coding leaves letters, digits, '+' and '%'");
  FUZZ_CHECK(host::UrlDecode(encoded) == plain, "UrlDecode(UrlEncode(t))");

  host::Request::Data d;
  d.query_string = query;
  d.headers.Add(u"Content-Type", content_type);
  d.headers.Add(u"Cookie", host::FromUtf8(cookie_header));
  d.body = std::string(f[3]);
  d.cookies = host::ParseCookieHeader(cookie_header);
  host::Request request(std::move(d));
  FUZZ_CHECK(request.QueryStrings().Count() == fields.Count(), "the request reads the same fields");
  if (host::StartsWith(host::LCase(content_type), u"application/x-www-form-urlencoded")) {
    CheckFields(request.Forms(), host::FromAnsi(f[3]));
  } else {
    FUZZ_CHECK(request.Forms().Count() == 0, "no form fields without a form body");
  }

  // Every cookie read can be sent back as one header line and reads back
  // the same (as far as the code page holds its characters).
  for (const auto& [name, cookie] : host::ParseCookieHeader(cookie_header)) {
    FUZZ_CHECK(name == host::LCase(name), "cookies keyed by lower-case name");
    FUZZ_CHECK(request.Cookies(name) == request.Cookies(host::UCase(name)), "cookie names without case");
    const std::string line = host::CookieHeader(name, cookie);
    FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "one header line");
    const std::string pair = line.substr(0, line.find(';'));
    const auto back = host::ParseCookieHeader(pair);
    const auto it = back.find(Held(name));
    FUZZ_CHECK(it != back.end(), "a sent cookie reads back: " + pair);
    const host::Cookie& c = it->second;
    bool same = c.has_keys == cookie.has_keys && c.value == Held(cookie.value) && c.keys.size() <= cookie.keys.size();
    // Subkeys that the code page makes equal read back as one.
    for (size_t i = 0; same && c.keys.size() == cookie.keys.size() && i < c.keys.size(); ++i) {
      same = c.keys[i].first == Held(cookie.keys[i].first) && c.keys[i].second == Held(cookie.keys[i].second);
    }
    FUZZ_CHECK(same, "a sent cookie reads back the same: " + pair);
  }
  return 0;
}
