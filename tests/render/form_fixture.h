// A site whose row templates of group "form" are small fixtures, so that
// rows and whole forms can be compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/site_fixture.h"

namespace zelkor::test {

class FormTest : public SiteTest {
 protected:
  FormTest() {
    SetTemplate("form_td", "[{$style}|{$wid1}|{$wid2}|{$caption}|{$caption_remark}|{$input}|{$remark}|{$tit_fir}]");
    SetTemplate("form_code", "C({$att}){$value}");
    SetTemplate("form_txt", "T({$att}){$value}");
    SetTemplate("form_put", "P({$att}){$value}");
    SetTemplate("form_button", "B({$btn_name}|{$script_submit}|{$script_reset})");
    AddTemplate("form_td2", "<{$caption}:{$input}:{$remark}>");
  }

  // Replaces the content of the system template name of the set "common".
  void SetTemplate(const std::string& name, const std::string& content) {
    std::string tpl = dir_.Get("common/template/sys_common.xcml");
    const size_t at = tpl.find("<name>" + name + "</name>");
    ASSERT_NE(at, std::string::npos) << name;
    const size_t open = tpl.find("<![CDATA[", at) + 9;
    const size_t close = tpl.find("]]>", open);
    tpl.replace(open, close - open, content);
    dir_.Put("common/template/sys_common.xcml", tpl);
  }

  void AddTemplate(const std::string& name, const std::string& content) {
    std::string tpl = dir_.Get("common/template/sys_common.xcml");
    tpl.replace(tpl.rfind("</xcml>"), 7,
                "  <item><id>99</id><title>t</title><name>" + name + "</name><remark></remark><content><![CDATA[" +
                    content + "]]></content></item>\n</xcml>");
    dir_.Put("common/template/sys_common.xcml", tpl);
  }

  // What body writes on a loaded page of the channel article, web(2) the
  // title prefix "News: ".
  Text Written(const std::function<void(CMS_Main&)>& body, const std::string& url = "/t.asp") {
    return RunLoaded(
               [&](CMS_Main& cms, host::ScriptingContext& ctx) {
                 cms.web_nsort(u"article");
                 cms.web_set(2, u"News: ");
                 ctx.Response()->Clear();
                 body(cms);
               },
               url)
        .BodyText();
  }
};

}  // namespace zelkor::test
