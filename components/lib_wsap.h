// LIB_WSAP: name/value exchange with a page of a peer site. The items travel
// as one xcml document of model "WSAP" in the body of a synchronous HTTP
// POST; the peer's exchange page reads them and answers in kind.
//
// Sending page:
//   auto w = CreatePageObject<LIB_WSAP>(ctx, u"Zelkor_CMS_3.LIB_WSAP");
//   w->key(shared_password);                  // for values sent enciphered
//   w->SendAdd(u"text", typed);
//   w->SendAdd(u"card", number, u"1");        // enciphered with key
//   w->SendHttp(u"https://peer.example.com/interface/wsap.asp");
//   if (w->Status() == 200) {
//     w->LoadReturn();
//     w->ReturnData(u"answer");
//   }
// Exchange page:
//   w->LoadRequest();                         // ErrType 11: nothing read
//   w->RevertAdd(u"answer", w->RequestData(u"text"));
//   ctx.Response()->ContentType(u"text/xml");
//   ctx.Response()->Charset(LIB_WSAP::kAnswerEncoding);
//   ctx.Response()->Write(w->RevertData());
//
// A request travels in UTF-8 and says so; an answer is written in the
// system code page and its declaration names it (kAnswerEncoding).
//
// Settings come from the configuration file that the page object's loader
// named for the page (the site's common folder, wherever set_web put it),
// or "/common/Zelkor_CMS_common.ini" on a page without one.
//
// Signatures. With the setting "[Exchange] secret" of the site's
// configuration file, every built message carries two more configure
// entries after its URL entry: "sign_time" (the sending time in seconds
// since 1970 by the host clock, "-" and a random nonce) and "sign", the
// HMAC-SHA256 under the secret of the message as it travels with that value
// empty (an answer's also covers the signature of the request it answers).
// LoadRequest and LoadReturn read a message only when its signature holds,
// its time lies within "[Exchange] window" seconds (300) of now and it was
// not read before (ErrType 11 and 12 otherwise). Without a secret nothing
// received is read and messages go out exactly as the format has them;
// "[Exchange] unsigned_peers" (a comma list, empty by default) names peer
// addresses whose unsigned messages are read all the same: the sender's
// address for requests, the host of the address sent to for answers. A
// document with a document type declaration is never read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"
#include "support/lib_tree.h"

namespace zelkor {

class LIB_WSAP : public host::Object, public host::PageHooks {
 public:
  // The encoding an answer declares: code page 936 by a name XML parsers
  // and browsers know.
  static constexpr char16_t kAnswerEncoding[] = u"gbk";

  // Keeps the request and server objects, then init.
  void OnStartPage(host::ScriptingContext& context) override;
  // finish, then releases the host objects.
  void OnEndPage() override;
  // The defaults (ErrType 1, Status -1, methods "GET", field names "key"
  // and "value", every text empty, no lists); only the first call acts.
  void init();
  // Releases the send, request and revert lists.
  void finish();

  // ---- settings and results ----
  int16_t ErrType() const { return err_type_; }
  const Text& ErrData() const { return err_data_; }
  int32_t Status() const { return status_; }
  const Text& URL() const { return url_; }
  void URL(const Text& value) { url_ = value; }
  // The let keeps only "POST" or "GET" (any letter case).
  const Text& SendMethod() const { return send_method_; }
  void SendMethod(const Text& value);
  const Text& RequestMethod() const { return request_method_; }
  void RequestMethod(const Text& value);
  const Text& Field_Key() const { return field_key_; }
  void Field_Key(const Text& value) { field_key_ = value; }
  const Text& field_value() const { return field_value_; }
  void field_value(const Text& value) { field_value_ = value; }
  const Text& key() const { return key_; }
  void key(const Text& value) { key_ = value; }
  const Text& EnCrypt_Item_Send() const { return encrypt_send_; }
  const Text& EnCrypt_Item_Revert() const { return encrypt_revert_; }
  const Text& EnCrypt_Field_Request() const { return encrypt_request_; }
  const Text& EnCrypt_Field_Return() const { return encrypt_return_; }
  const Text& ReturnDatas() const { return return_datas_; }

  // ---- sending ----
  // Adds an item; strkey "1" enciphers the value with key and lists the
  // name, another non-empty strkey enciphers with itself (unlisted). Only
  // when strkey, the value and key are all non-empty is anything
  // enciphered. An empty name does nothing.
  void SendAdd(const Text& strname, const Text& strvalue, const Text& strkey = Text());
  // The message: the explicit text when one is set, "" without items,
  // otherwise built afresh (signed with a secret). "" when the field names
  // are no valid element names. Subscript out of range (9) with more than
  // 500 items: a message is never sent cut short.
  Text SendData();
  void SendData(const Text& value) { send_text_ = value; }
  // One exchange: POST of strdata (or SendData) to strurl (or URL), GET
  // when there is no message. ErrType 4 for an address that cannot be
  // used, 5 when no reply arrived; otherwise Status, and the body in
  // ReturnDatas (status 0 or 200) or ErrData. Raises nothing for network
  // or HTTP failures.
  void SendHttp(const Text& strurl = Text(), const Text& strdata = Text());
  void Send(int32_t strt = 1) { SendHttp(); }
  // Text of a text holding raw bytes, two to a code unit, read in the
  // system code page; a lone lead byte at the end reads "?".
  Text Byte2Str(const Text& strer) const;

  // ---- receiving and replying ----
  // Reads the posted body as a message (ErrType 11: not read).
  void LoadRequest();
  const Text& RequestURL() const { return request_url_; }
  host::Variant RequestTree() const;
  // The item's value, deciphered where listed (with key) or with strkey;
  // with strname "" the request text.
  Text RequestData(const Text& strname = Text(), const Text& strkey = Text()) const;
  // A parameter of the raw query string, still URL-encoded; "" gives the
  // whole raw query string.
  Text Request(const Text& strer = Text()) const;
  // The sender's URL entry; an empty value is first set to ServerURL.
  Text SendUrl();
  void SendUrl(const Text& value) { send_url_ = value; }
  // The page's own address, its query string cut before "&&&&&".
  Text ServerURL() const;
  // The page's own address with the whole query string.
  Text ServerURLs() const;
  Text RevertUrl();
  void RevertUrl(const Text& value) { revert_url_ = value; }
  void RevertAdd(const Text& strname, const Text& strvalue, const Text& strkey = Text());
  // The answer, built as SendData is (with "revert_url").
  Text RevertData();
  void RevertData(const Text& value) { revert_text_ = value; }
  // Does nothing: the page writes RevertData itself.
  void Revert() {}
  // Reads ReturnDatas as a message (ErrType 12: not read); nothing while
  // ReturnDatas is "".
  void LoadReturn();
  const Text& ReturnURL() const { return return_url_; }
  host::Variant ReturnTree() const;
  Text ReturnData(const Text& strname = Text(), const Text& strkey = Text()) const;

 private:
  struct ExchangeSettings {
    Text secret;
    int32_t window = 300;
    std::vector<Text> unsigned_peers;
  };
  struct ReadResult {
    Text url;
    Text encrypt;
    Text sign;
  };

  const ExchangeSettings& settings();
  // Adds an item to list (made when absent), enciphering as SendAdd says.
  void add_item(std::unique_ptr<LIB_Tree>& list, Text& encrypt_list, const Text& strname, const Text& strvalue,
                const Text& strkey);
  // Writes a message of the list; url_entry "send_url" or "revert_url".
  // With a secret the message is signed; bound is the signature an answer
  // covers. sign_out gets the signature ("" unsigned).
  Text build_message(const LIB_Tree& list, const Text& encrypt_list, const Text& url_entry, const Text& url_value,
                     const std::string& bound, std::string& sign_out);
  // Checks and reads a message: raw its bytes as they travelled, text
  // (empty: parse raw) the text to parse. False when it is not read.
  bool read_message(const std::string& raw, const Text* text, const Text& url_entry, const Text& peer,
                    const std::string& bound, LIB_Tree& list, ReadResult& out, Text* serialised);
  Text item_value(const LIB_Tree* list, bool loaded, const Text& encrypt_list, const Text& strname,
                  const Text& strkey) const;

  std::shared_ptr<host::Request> request_;
  std::shared_ptr<host::Server> server_;
  host::ScriptingContext* context_ = nullptr;
  bool initialised_ = false;
  bool have_settings_ = false;
  ExchangeSettings settings_;

  int16_t err_type_ = 1;
  Text err_data_;
  int32_t status_ = -1;
  Text url_;
  Text send_method_ = u"GET";
  Text request_method_ = u"GET";
  Text field_key_ = u"key";
  Text field_value_ = u"value";
  Text key_;

  std::unique_ptr<LIB_Tree> send_list_;
  Text send_text_;
  Text send_url_;
  Text encrypt_send_;

  std::unique_ptr<LIB_Tree> revert_list_;
  Text revert_text_;
  Text revert_url_;
  Text encrypt_revert_;

  std::unique_ptr<LIB_Tree> request_list_;
  bool request_loaded_ = false;
  Text raw_query_;
  Text request_text_;
  Text request_url_;
  Text encrypt_request_;
  std::string request_sign_;  // signature of the request read, covered by the answer

  std::unique_ptr<LIB_Tree> return_list_;
  bool return_loaded_ = false;
  std::string return_bytes_;  // the reply as it travelled
  std::string return_bound_;  // signature of the request it answers
  Text return_peer_;          // host of the address that answered
  Text return_datas_;
  Text return_url_;
  Text encrypt_return_;
  std::vector<std::string> accepted_returns_;  // answer signatures this object read
};

}  // namespace zelkor
