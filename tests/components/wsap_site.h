// A small site for exchange tests: a configuration file with an
// "[Exchange]" section in a temporary folder, one page whose body the test
// sets, served in process and, when asked, over loopback HTTP.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "components/lib_wsap.h"
#include "engine/library.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/http_client.h"
#include "host/http_server.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor::test {

class WsapSite : public ::testing::Test {
 protected:
  using Body = std::function<void(LIB_WSAP&, host::ScriptingContext&)>;

  WsapSite() {
    RegisterLibraryClasses();
    Config(u"s3cret");
    site_.AddPage(u"/w.asp", [this](host::ScriptingContext& ctx) {
      auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
      if (page_) page_(*w, ctx);
    });
    site_.AddPage(u"/peer.asp", [this](host::ScriptingContext& ctx) {
      auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
      if (peer_) peer_(*w, ctx);
    });
    host::HttpClientOptions().connect_timeout_ms = 2000;
    host::HttpClientOptions().total_timeout_ms = 3000;
  }
  ~WsapSite() override {
    if (server_) server_->Stop();
  }

  // Writes the configuration file: the secret and further lines of
  // "[Exchange]".
  void Config(const std::u16string& secret, const std::string& more = "") {
    dir_.Put("common/Zelkor_CMS_common.ini",
             "[Zelkor_CMS]\r\n00=1\r\n[Exchange]\r\nsecret=" + host::ToUtf8(secret) + "\r\nwindow=300\r\n" + more);
  }

  // Runs body on a page object of /w.asp for the request.
  host::HostResponse Run(const Body& body, host::HostRequest req = {}) {
    bool ran = false;
    page_ = [&](LIB_WSAP& w, host::ScriptingContext& ctx) {
      ran = true;
      body(w, ctx);
    };
    if (req.path == "/") req.path = "/w.asp";
    host::Visitor v(site_);
    v.port = port_;
    v.server_name = server_name_;
    host::HostResponse r = v.Send(req);
    EXPECT_TRUE(ran) << r.status;
    page_ = nullptr;
    return r;
  }
  // Posts bytes to /w.asp, reading them with LoadRequest, and hands the
  // object to check.
  void Post(const std::string& body, const Body& check, const std::string& remote = "127.0.0.1") {
    host::HostRequest req;
    req.method = "POST";
    req.body = body;
    req.remote_addr = remote;
    bool ran = false;
    page_ = [&](LIB_WSAP& w, host::ScriptingContext& ctx) {
      ran = true;
      w.LoadRequest();
      check(w, ctx);
    };
    host::Visitor v(site_);
    v.remote_addr = remote;
    req.path = "/w.asp";
    const host::HostResponse r = v.Send(req);
    EXPECT_TRUE(ran) << r.status;
    page_ = nullptr;
  }
  // A message built by a page object of this site (with its settings).
  Text Message(const std::function<void(LIB_WSAP&)>& fill) {
    Text out;
    Run([&](LIB_WSAP& w, host::ScriptingContext&) {
      fill(w);
      out = w.SendData();
    });
    return out;
  }
  // Serves the site over loopback HTTP; the peer page's address.
  std::string Serve() {
    if (!server_) {
      server_ = std::make_unique<host::HttpServer>(site_, host::HttpServer::Options{.port = 0});
      EXPECT_TRUE(server_->Start()) << server_->error();
    }
    return server_->Url() + "peer.asp";
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2026, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::unique_ptr<host::HttpServer> server_;
  Body page_;
  Body peer_;
  int port_ = 80;
  std::string server_name_ = "localhost";
};

}  // namespace zelkor::test
