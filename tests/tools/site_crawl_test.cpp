// The example site over HTTP: zelkor's front on a copy of the site, crawled
// from the front page by a guest and by a signed-in member. Every same-host
// link and picture answers 200 and no page shows an error text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "examples/pages/pages.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "tools/page_errors.h"

namespace zelkor {
namespace {

// Runs the site behind a real HTTP server and walks its links breadth first as a guest, a member
// and a manager. Fetch turns a target into a Reply over a raw socket, Browser wraps it with
// cookies and a Referer, and Crawl feeds each page's links through Resolve back into its queue.
// The cookie jar is what carries a sign-in from one request to the next, so a test signs in on the
// same Browser that it then hands to Crawl. Redirects are not followed: a test sees the 302
// itself.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// One request on its own connection ("Connection: close"), read to the end.
Reply Fetch(int port, const std::string& method, const std::string& target, const std::string& extra,
            const std::string& body = std::string()) {
  // A failed connection or an unusable answer returns this with status 0, so a caller's status
  // check fails instead of the helper throwing.
  Reply r;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return r;
  }
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n" + extra;
  // A POST with an empty body still states Content-Length: 0, so the server knows that no body
  // follows.
  if (!body.empty() || method == "POST") {
    req += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  // send may take only part of the request, so the loop resumes at the first unsent byte.
  // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
  // would end the test process. After an error, whatever the server already answered is still
  // read.
  for (size_t sent = 0; sent < req.size();) {
    const ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string all;
  char buf[8192];
  // The end of the answer is the server closing the connection, which is why the request asks for
  // Connection: close. No Content-Length is looked at.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(fd);
  const size_t end = all.find("\r\n\r\n");
  // Twelve characters are the shortest status line with a code: in "HTTP/1.1 200" the code fills
  // offsets 9 to 11.
  if (all.size() < 12 || end == std::string::npos) return r;
  r.status = std::stoi(all.substr(9, 3));
  r.head = all.substr(0, end);
  r.body = all.substr(end + 4);
  if (r.head.find("Transfer-Encoding: chunked") != std::string::npos) {
    std::string plain;
    size_t pos = 0;
    while (pos < r.body.size()) {
      const size_t eol = r.body.find("\r\n", pos);
      if (eol == std::string::npos) break;
      // Each chunk is a hexadecimal length, CRLF, the data and CRLF. For "5\r\nhello\r\n0\r\n\r\n"
      // the first eol is 1, the data starts at 3, and the next position is 1 + 2 + 5 + 2 = 10,
      // where the length 0 ends the loop.
      const size_t len = std::stoul(r.body.substr(pos, eol - pos), nullptr, 16);
      if (len == 0) break;
      plain += r.body.substr(eol + 2, len);
      pos = eol + 2 + len + 2;
    }
    r.body = plain;
  }
  return r;
}

// A visitor with a cookie jar.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {}
  Reply Get(const std::string& target) { return Keep(Fetch(port_, "GET", target, Headers(target))); }
  Reply Post(const std::string& target, const std::string& body) {
    return Keep(Fetch(port_, "POST", target, Headers(target), body));
  }

 private:
  std::string Headers(const std::string& target) const {
    // The Referer is the requested address itself, so a post appears to come from the site's own
    // form at that address.
    std::string h = "Referer: http://127.0.0.1:" + std::to_string(port_) + target + "\r\n";
    if (!jar_.empty()) {
      h += "Cookie: ";
      for (const auto& [k, v] : jar_) h += k + "=" + v + "; ";
      h += "\r\n";
    }
    return h;
  }
  Reply Keep(Reply r) {
    // The name must follow a line break, and the value stops at a semicolon or carriage return, so
    // attributes such as expires are dropped. The jar therefore never expires a cookie; a later
    // one of the same name replaces it, even with an empty value.
    static const std::regex cookie("\r\nSet-Cookie: ([^=]+)=([^;\r]*)", std::regex::icase);
    // The iterator points into r.head, which stays alive here because r is this method's own copy.
    for (std::sregex_iterator i(r.head.begin(), r.head.end(), cookie), e; i != e; ++i) jar_[(*i)[1]] = (*i)[2];
    return r;
  }
  int port_;
  std::map<std::string, std::string> jar_;
};

using test::kErrorTexts;

// The site path a link of the page at base leads to, without its fragment;
// "" for a link elsewhere (another host, another scheme, a fragment alone).
std::string Resolve(const std::string& base, std::string target) {
  const size_t hash = target.find('#');
  if (hash != std::string::npos) target.resize(hash);
  if (target.empty() || target.rfind("//", 0) == 0) return std::string();
  const size_t scheme = target.find(':');
  if (scheme != std::string::npos && scheme < target.find_first_of("/?")) return std::string();
  const std::string base_path = base.substr(0, base.find('?'));
  // A query alone replaces the base's query: "?page=2" on "/article/list.asp?classid=3" gives
  // "/article/list.asp?page=2".
  if (target[0] == '?') return base_path + target;
  // A relative target replaces what follows the base's last slash, so "view.asp?id=1" on
  // "/article/list.asp" becomes "/article/view.asp?id=1".
  std::string path = target[0] == '/' ? target : base_path.substr(0, base_path.rfind('/') + 1) + target;
  // Dot segments, before the query.
  const size_t query = path.find('?');
  // The query is set aside so that slashes and dots inside it are not treated as path segments.
  std::string rest = query == std::string::npos ? std::string() : path.substr(query);
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(path.substr(0, query));
  while (std::getline(in, part, '/')) {
    if (part == "..") {
      // At the root there is nothing to go up from, so a surplus ".." is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  // Splitting loses a trailing slash, and a final dot segment also names a directory. "/a/b/.."
  // leaves only the part "a" and must come out as "/a/", since later relative links resolve
  // against that slash.
  const bool dir = path.substr(0, query).ends_with('/') || path.substr(0, query).ends_with("/.") ||
                   path.substr(0, query).ends_with("/..");
  if (out.empty() || dir) out += "/";
  return out + rest;
}

class SiteCrawlTest : public ::testing::Test {
 protected:
  SiteCrawlTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    // The server starts only once the files are copied and the pages registered, so no request can
    // meet a half-built site. EXPECT is used because a fatal ASSERT cannot return from a
    // constructor.
    EXPECT_TRUE(server_.Start()) << server_.error();
  }

  // Crawls from start; the addresses seen, each checked. Links are followed
  // from the pages under within only; the other same-host addresses are
  // still fetched and checked.
  std::set<std::string> Crawl(Browser& b, const std::set<std::string>& skip, const std::string& start = "/index.asp",
                              const std::string& within = "/") {
    static const std::regex link("(?:href|src)=\"?([^\" >]+)", std::regex::icase);
    const std::string self = "http://127.0.0.1:" + std::to_string(server_.port());
    std::set<std::string> seen{start};
    std::deque<std::string> todo{start};
    // The bound counts addresses found, not fetched. It ends the walk if pages keep producing new
    // links, leaving the rest of the queue unfetched.
    while (!todo.empty() && seen.size() < 400) {
      const std::string url = todo.front();
      todo.pop_front();
      const Reply r = b.Get(url);
      EXPECT_EQ(r.status, 200) << url << "\n" << r.head << "\n" << r.body.substr(0, 600);
      const bool html = r.head.find("text/html") != std::string::npos;
      // Stylesheets, pictures and other non-HTML answers are checked for their status only; no
      // links are read from them.
      if (!html) continue;
      // The flags page shows a failing conversion on purpose.
      for (const char* bad : kErrorTexts) {
        if (url == "/demo/flags.asp" && std::string(bad) == "Flag Dispose Err") continue;
        EXPECT_EQ(r.body.find(bad), std::string::npos) << url << " shows " << bad << "\n" << r.body;
      }
      // This test comes after the checks, so a page outside the prefix is verified but adds
      // nothing to the queue.
      if (url.rfind(within, 0) != 0) continue;
      for (std::sregex_iterator i(r.body.begin(), r.body.end(), link), e; i != e; ++i) {
        std::string target = (*i)[1];
        // Markup writes & as &amp;, and the address must be decoded before it is requested or
        // compared with the skip list.
        target = std::regex_replace(target, std::regex("&amp;"), "&");
        if (target.rfind(self, 0) == 0) target = target.substr(self.size());
        target = Resolve(url, target);
        // The insert comes last, so a skipped address never enters seen. Its result is false for
        // an address already queued, which stops pages that link to each other from looping.
        // Entries in skip must have the form Resolve returns: a path from the root, without host
        // or fragment.
        if (target.empty() || skip.count(target) != 0 || !seen.insert(target).second) continue;
        todo.push_back(target);
      }
    }
    return seen;
  }

  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  // Port 0 leaves the choice of a free port to the system, so tests read server_.port() after the
  // start. Being declared last, the server is destroyed before the host and directory it serves
  // from.
  host::HttpServer server_{site_, {.address = "127.0.0.1", .port = 0, .workers = 2, .keep_alive_requests = 100}};
};

// Signs in through the form and returns the front page.
Reply SignIn(Browser& b, const std::string& name) {
  // Fetching the form first puts the session cookie in the jar, so that the post arrives with it.
  b.Get("/user/login.asp");
  const Reply r = b.Post("/user/login.asp", "_chk=yes&username=" + name + "&password=123456");
  EXPECT_NE(r.body.find("You are signed in."), std::string::npos) << r.body;
  // the top bar of the same page knows the member already
  EXPECT_NE(r.body.find("Welcome back, <a href=\"/user/index.asp\">" + name + "</a>"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("Welcome, guest."), std::string::npos) << r.body;
  // A separate request shows that the sign-in holds through the cookies and not just on the page
  // that answered the post.
  return b.Get("/index.asp");
}

TEST_F(SiteCrawlTest, GuestReachesEveryPage) {
  Browser guest(server_.port());
  const std::set<std::string> seen = Crawl(guest, {});
  // The lower bound catches a crawl that passes because it found almost nothing: a front page
  // without links would give a set of one.
  EXPECT_GE(seen.size(), 30u);
  for (const char* must : {"/article/list.asp", "/forum/view.asp?id=1", "/user/login.asp", "/style/site.css",
                           "/favicon.ico", "/demo/flags.asp", "/search.asp"}) {
    EXPECT_EQ(seen.count(must), 1u) << must;
  }
}

TEST_F(SiteCrawlTest, MemberReachesEveryPage) {
  Browser tom(server_.port());
  const Reply front = SignIn(tom, "tom");
  EXPECT_NE(front.body.find("Welcome back, <a href=\"/user/index.asp\">tom</a>."), std::string::npos) << front.body;
  // The sign-out address is left out of the walk and tried separately below.
  const std::set<std::string> seen = Crawl(tom, {"/user/login.asp?action=logout"});
  EXPECT_GE(seen.size(), 30u);
  EXPECT_EQ(seen.count("/user/index.asp"), 1u);
  const Reply member = tom.Get("/user/index.asp");
  EXPECT_NE(member.body.find("Photos"), std::string::npos) << member.body;  // mary's mail
  // Still signed in after the crawl; signing out ends it.
  EXPECT_NE(tom.Get("/index.asp").body.find("Welcome back"), std::string::npos);
  tom.Get("/user/login.asp?action=logout");  // a plain request only offers the button
  EXPECT_NE(tom.Get("/index.asp").body.find("Welcome back"), std::string::npos);
  tom.Post("/user/login.asp?action=logout", "_chk=yes");
  EXPECT_NE(tom.Get("/index.asp").body.find("Welcome, guest."), std::string::npos);
}

TEST_F(SiteCrawlTest, ManagerReachesEveryConsolePage) {
  Browser admin(server_.port());
  admin.Get("/admin/index.asp");
  EXPECT_EQ(admin.Post("/admin/index.asp", "_chk=yes&username=admin&password=admin&valcode=").status, 302);
  // With the prefix "/admin/", the link to /index.asp is fetched and lands in seen, but its own
  // links are not followed. That is why /index.asp is expected below while /article/list.asp must
  // be absent.
  const std::set<std::string> seen =
      Crawl(admin, {"/admin/index.asp?action=logout"}, "/admin/Zelkor_CMS.asp", "/admin/");
  for (const char* must : {"/admin/event.asp", "/admin/template.asp?nsort=article", "/admin/class.asp?nsort=forum",
                           "/admin/class.asp?nsort=forum&classid=3", "/admin/article.asp?mod=article&page=3",
                           "/admin/article.asp?mod=news", "/admin/article.asp?mod=down",
                           "/admin/article.asp?mod=gallery", "/admin/article.asp?mod=shop",
                           "/admin/article.asp?mod=announce", "/admin/article.asp?mod=forum", "/style/admin.css",
                           "/index.asp"}) {
    EXPECT_EQ(seen.count(must), 1u) << must;
  }
  EXPECT_EQ(seen.count("/article/list.asp"), 0u);  // the public pages are not crawled from here
  EXPECT_NE(admin.Get("/admin/Zelkor_CMS.asp").body.find("Signed in as"), std::string::npos);
}

TEST_F(SiteCrawlTest, WrongPasswordGivesOneMessage) {
  const struct {
    const char* name;
    // Unknown and malformed names are paired with 123456, the password that signs tom in, so both
    // kinds of failure are covered. They must give the same text, which keeps the answer from
    // telling whether the name or the password was at fault.
    const char* pass;
  } cases[] = {{"tom", "wrong1"}, {"nobody", "123456"}, {"spam", "123456"}, {"ghost", "123456"}, {"t'om", "123456"}};
  for (const auto& c : cases) {
    // Each case starts with an empty jar, so the guest greeting checked at the end reflects this
    // attempt alone.
    Browser b(server_.port());
    b.Get("/user/login.asp");
    const Reply r = b.Post("/user/login.asp", std::string("_chk=yes&username=") + c.name + "&password=" + c.pass);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_NE(r.body.find("The name or the password is wrong"), std::string::npos) << c.name << "\n" << r.body;
    EXPECT_NE(b.Get("/index.asp").body.find("Welcome, guest."), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace zelkor
