// The forum post page in a real browser: chromedriver drives headless
// Chromium over WebDriver (JSON over loopback HTTP) against zelkor-server;
// the browser types a topic with an apostrophe and double-byte text,
// submits, accepts the alert, and the same post again is refused.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/database.h"
#include "host/text.h"
#include "tools/browser.h"
#include "tools/webdriver.h"

namespace {

using namespace zelkor::test;

// Script: the text of the frame "answer" once it holds needle ("" after
// about ten seconds).
std::string FrameText(Driver& d, const std::string& needle) {
  for (int i = 0; i < 100; ++i) {
    const std::string text = d.Script(
        "var f=document.querySelector('iframe[name=answer]');"
        "return f&&f.contentDocument&&f.contentDocument.body?f.contentDocument.body.innerHTML:'';");
    if (text.find(needle) != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string();
}

TEST(ForumBrowser, PostsATopicOnce) {
  const std::string chromium = FindChromium();
  if (chromium.empty() || access("/usr/bin/chromedriver", X_OK) != 0) {
    GTEST_SKIP() << "chromium or chromedriver is not installed";
  }
  SiteServer server;
  std::string error;
  const std::string site = server.Start(error);
  ASSERT_FALSE(site.empty()) << error;
  const std::string topic = "It's \xE5\xBC\xA0\xE4\xB8\x89 \"here\"";  // «It's 张三 "here"»
  {
    Driver d;
    const std::string started = d.Start(chromium);
    ASSERT_EQ(started, "");
    d.Go(site + "forum/post.asp?fid=2");
    const std::string field = d.Find("input[name=topic]");
    ASSERT_FALSE(field.empty()) << d.Script("return document.documentElement.outerHTML;");
    d.Type(field, topic);
    d.Type(d.Find("textarea[name=remark]"), "Typed in a browser.");
    // The text area's "+" makes it taller.
    d.Click(d.Find(".resize a"));
    EXPECT_EQ(d.Script("return String(document.getElementsByName('remark')[0].rows);"), "15");
    d.Click(d.Find("input[name=tags][value=fun]"));
    // The answers go to a frame, so that the same form can be sent again.
    d.Script("var f=document.createElement('iframe');f.name='answer';document.body.appendChild(f);"
             "document.forms['frm_topic'].target='answer';return 'ok';");
    const std::string submit = d.Find("input[type=submit][value=Post]");
    d.Click(submit);
    EXPECT_EQ(d.Alert(), "The record was added.");
    d.AcceptAlert();
    // The same post again: the guard was disarmed by the answer.
    d.Script("var f=document.querySelector('iframe[name=answer]');f.src='about:blank';return 'ok';");
    FrameText(d, "");
    d.Click(submit);
    EXPECT_NE(FrameText(d, "refused"), "") << d.Script("return document.documentElement.outerHTML;");
  }
  EXPECT_EQ(server.Stop(), 0);

  zelkor::host::Connection conn;
  conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" +
            zelkor::host::FromUtf8(server.site() + "/common/database/zelkor.db"));
  auto rs = conn.Execute(u"select count(*) from db_bbs_topic where t_topic=" +
                         zelkor::host::FromUtf8("'It''s \xE5\xBC\xA0\xE4\xB8\x89 \"here\"'") +
                         u" and t_tags='fun' and t_remark='Typed in a browser.' and f_id=2");
  EXPECT_EQ(zelkor::host::CLng(rs->field(0)), 1);
  conn.Close();
}

}  // namespace
