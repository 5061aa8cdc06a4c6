// LIB_Error: collects the error messages a page finds while it checks a
// visitor's input and renders them as one HTML block (title row, one row
// per message, a back button).
//
//   auto err = CreatePageObject<LIB_Error>(ctx, u"Zelkor_CMS_3.LIB_Error");
//   if (name.empty()) err->add(u"The name is missing.");
//   if (err->chk()) err->echo();   // or ctx.Response()->Write(err->info())
//
// Messages, title, prefix and caption are placed into the HTML as given, so
// a page may pass HTML: code visitor values (CMS_Main::code_html) first.
#pragma once

#include <cstdint>
#include <memory>

#include "host/text.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_Error : public host::Object, public host::PageHooks {
 public:
  // Keeps the page's response and runs init(1).
  void OnStartPage(host::ScriptingContext& context) override;
  // Runs finish and releases the host objects.
  void OnEndPage() override;

  // Clears the messages and chk and sets back; with strt 1 also restores
  // the title "Error Info", the prefix "-" and the caption "Go to Back".
  void init(uint8_t strt = 0);
  // Does nothing.
  void finish();

  void tit(const Text& value) { tit_ = value; }
  void head(const Text& value) { head_ = value; }
  void goback(const Text& value) { goback_ = value; }
  // True once a message was added since the last init.
  bool chk() const { return chk_; }
  // Whether the block ends with the back button.
  void back(bool value) { back_ = value; }

  // Adds a message (several when it holds "$$$"); an empty text is ignored.
  void add(const Text& strer);
  // The message rows as a small table.
  Text msg() const;
  // The whole block.
  Text info() const;
  // Writes info into the response (nothing without a page).
  void echo();

 private:
  host::ScriptingContext* context_ = nullptr;
  std::shared_ptr<host::Response> response_;
  Text messages_;
  Text tit_ = u"Error Info";
  Text head_ = u"-";
  Text goback_ = u"Go to Back";
  bool chk_ = false;
  bool back_ = true;
};

}  // namespace zelkor
