// The form definition renderer: selects a form definition file, keeps the
// page's form variables, and writes the form a definition describes: the
// form tag, the hidden control fields, one row per input element and the
// button block.
#include <exception>
#include <memory>

#include "engine/cms_main.h"
#include "host/database.h"
#include "support/lib_tree.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

namespace {

constexpr size_t kFormVariables = 200;

// An address written into a definition or a form tag: characters that
// could end an attribute or start a flag are percent-encoded, everything
// else keeps its bytes.
Text EncodeFormAddress(const Text& url) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  Text out;
  out.reserve(url.size());
  for (char16_t c : url) {
    const bool unsafe = c <= 0x20 || c == 0x7F || c == u'"' || c == u'\'' || c == u'<' || c == u'>' ||
                        c == u'\\' || c == u'{' || c == u'}';
    if (!unsafe) {
      out.push_back(c);
      continue;
    }
    out.push_back(u'%');
    out.push_back(kHex[(c >> 4) & 0xF]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

// A control value between double quotes: only the quote is coded, so the
// value comes back as it was posted.
Text QuoteOnly(const Text& value) { return Replace(value, u"\"", u"&quot;"); }

// The record source's type name as the page sees it.
Text SourceTypeName(const Variant& source) {
  switch (source.type()) {
    case VarType::Empty: return u"Empty";
    case VarType::Null: return u"Null";
    case VarType::String: return u"String";
    case VarType::Array: return u"Variant()";
    case VarType::Object: {
      const std::shared_ptr<Object> object = source.object();
      if (!object) return u"Nothing";
      if (std::dynamic_pointer_cast<Recordset>(object)) return u"Recordset";
      if (std::dynamic_pointer_cast<LIB_Tree>(object)) return u"LIB_Tree";
      return u"Object";
    }
    default: return u"Number";
  }
}

// The value of field name from the record source (a record set's current
// record or a name/value list); "" for a Null or a source of another kind.
Text SourceValue(const Variant& source, const Text& type_name, const Text& name) {
  const Text kind = LCase(type_name);
  if (kind == u"recordset") {
    const Variant& value = source.object_as<Recordset>()->field(name);
    return IsNull(value) ? Text() : CStr(value);
  }
  if (kind == u"lib_tree") return source.object_as<LIB_Tree>()->item(name);
  return Text();
}

// Row types whose value is written as HTML, unchanged.
bool WritesHtml(const Text& type) {
  const int32_t mark = InStr(type, u"$$$");
  const Text name = mark > 0 ? Left(type, mark - 1) : type;
  return EqualsNoCase(name, u"source") || EqualsNoCase(name, u"code");
}

bool TakesWidths(const Text& type) {
  static constexpr const char16_t* kTypes[] = {u"source", u"code",     u"put",        u"text",       u"radio",
                                               u"checkbox", u"select", u"textarea", u"editor_ubb", u"editor_html"};
  for (const char16_t* t : kTypes) {
    if (EqualsNoCase(type, t)) return true;
  }
  return false;
}

}  // namespace

void CMS_Main::form_file(const Text& value) {
  const int32_t type = code_int(channel_item(u"type"));
  Text name = value.empty() ? Text(u"chn_") : value;
  const Text prefix = LCase(Left(name, 4));
  if (prefix != u"sys_" && prefix != u"chn_") name = (type == 1 ? u"sys_" : u"chn_") + name;
  web_set(16, Variant(u"form/" + name));
}

void CMS_Main::form_tit(const Text& value) { web_set(17, Variant(value)); }

void CMS_Main::form_set(const Text& strt, const Text& strvar1, const Text& strvar2) {
  if (form_set_table.size() >= kFormVariables) return;
  if (strvar2 != u"_null_") {
    form_set_table.emplace_back(strt + u"_" + strvar1, strvar2);
  } else {
    form_set_table.emplace_back(strt, strvar1);
  }
}

void CMS_Main::form_load_cod(const Text& strt, uint8_t strcod) {
  Text cod = LCase(code_query(u"cod"));
  Text url = EncodeFormAddress(web_browse_file());
  if (EqualsNoCase(Right(url, 5), u"&cod=")) url = Left(url, Len(url) - 5);
  if (EqualsNoCase(Right(url, 8), u"&cod=ubb")) url = Left(url, Len(url) - 8);
  if (EqualsNoCase(Right(url, 9), u"&cod=html")) url = Left(url, Len(url) - 9);
  if (Right(url, 1) != u"&") url += u"&";
  form_set(u"editor", u"url", url + u"cod=");
  if (cod.empty()) cod = strcod == 1 ? u"ubb" : u"html";
  const Text other = strt == u"add" ? u"edit" : u"add";
  const bool ubb = cod == u"ubb";
  form_set(u"editor", u"ae_html", ubb ? other : Text());
  form_set(u"editor", u"ae_ubb", ubb ? Text() : other);
  form_set(u"editor", u"cod", ubb ? u"1" : u"2");
}

void CMS_Main::form_load(const Text& straction, const Text& strurl, const Variant& strrs) {
  if (!response_) return;
  const Text action = straction == u"edit" ? u"edit" : u"add";
  const Text default_url = strurl.empty() ? EncodeFormAddress(web_browse_file()) : strurl;
  const bool repost = form_isput();
  const bool has_source = strrs.is_object() || strrs.is_array();

  // The definition is named by its site path, never by its disk path.
  const Text data_key = CStr(web(16));
  const Text site_path = data_key.empty() ? Text() : dirs(u"data", 0) + data_key + u".xcml";
  response_->Write(u"\r\n<!-- " + action + u"," + HtmlData(straction) + u": " + HtmlData(site_path) + u" -->");

  Text text = data_key.empty() ? Text() : file_get(path(data_key, u"data"));
  if (text.empty()) return;
  for (const auto& [key, value] : form_set_table) ReplaceInPlace(text, u"{$" + key + u"}", value);
  text = flag_dispose(text);

  Text btn_submit;
  Text btn_reset;
  Text script_end;
  {
    auto reader = std::make_unique<LIB_XML>();
    reader->init();
    reader->LoadXML(text, u"configure");
    if (reader->ErrType() != 0) {
      response_->Write(u"\r\n<!-- XML Error: " + NumText(reader->ErrType()) + u"-->");
      return;
    }

    Text chk = u"yes", put = u"yes", upid, data;
    if (repost) {
      chk = code_form(u"_chk");
      put = code_form(u"_put");
      upid = code_form(u"_upid");
      data = code_form(u"_data");
    }

    Text name = reader->item(u"form@name");
    Text method = reader->item(u"form@method");
    Text target = reader->item(u"form@action");
    const Text script = reader->item(u"form/script");
    btn_submit = reader->item(u"form/script_submit");
    btn_reset = reader->item(u"form/script_reset");
    const Text script_head = reader->item(u"form/script_head");
    script_end = reader->item(u"form/script_end");
    if (name.empty()) name = u"frm_input";
    if (method.empty()) method = u"post";
    if (target.empty()) target = default_url;

    response_->Write(u"\r\n" + script_head);
    response_->Write(u"\r\n<form name=" + name + u" action=\"" + target + u"\" method=" + method + u" " + script +
                     u">");
    const std::pair<const char16_t*, Text> controls[] = {
        {u"_action", action}, {u"_chk", chk}, {u"_put", put}, {u"_upid", upid}, {u"_data", data}};
    for (const auto& [field, value] : controls) {
      response_->Write(u"\r\n<input type=hidden name=" + Text(field) + u" value=\"" + QuoteOnly(value) + u"\">");
    }

    reader->Load_Node(u"input");
    const Text type_name = SourceTypeName(strrs);
    response_->Write(u"<!-- RS TypeName: " + type_name + u" -->");

    bool widths_taken = false;
    const int32_t inputs = reader->ErrType() == 0 ? reader->count() : 0;
    for (int32_t i = 0; i < inputs; ++i) {
      try {
        const Text ae = reader->item(u"ae", i);
        if (!ae.empty() && ae != straction) continue;
        const Text type = reader->item(u"type", i);
        const Text field = reader->item(u"name", i);
        const Text values = reader->item(u"values", i);
        Text value = reader->item(u"value", i);
        bool data = false;  // a posted or stored value, not the definition's
        if (!field.empty()) {
          if (repost && !EqualsNoCase(type, u"put") && !EqualsNoCase(type, u"upload")) {
            value = code_form(field);
            data = true;
          } else if (has_source && !EqualsNoCase(field, u"upload")) {
            if (!values.empty()) {
              value = values;
            } else {
              try {
                value = SourceValue(strrs, type_name, field);
                data = true;
              } catch (const ScriptError& e) {
                value = u"(" + e.description() + u")";
              }
            }
          }
        }
        // Rows that write their value as HTML show such a value as text.
        if (data && WritesHtml(type)) value = HtmlData(value);
        bool widths = false;
        if (!widths_taken && TakesWidths(type)) widths = widths_taken = true;
        form_item(reader->item(u"td", i), reader->item(u"style", i), reader->item(u"caption_title", i),
                  reader->item(u"caption_remark", i), type, field, reader->item(u"att", i), value,
                  reader->item(u"note", i), reader->item(u"remark", i), static_cast<int16_t>(i + 1), widths);
      } catch (const ScriptError&) {
        // A failing row leaves the rest of the form standing.
      } catch (const std::exception&) {
      }
    }
  }

  try {
    form_button(CStr(web(17)), btn_submit, btn_reset);
  } catch (const ScriptError&) {
  } catch (const std::exception&) {
  }
  if (!script_end.empty()) response_->Write(u"\r\n" + script_end);
}

void CMS_Main::form_button(const Text& strer, const Text& strscriptsbt, const Text& strscriptest) {
  if (!response_) return;
  const Text name = strer.empty() ? CStr(web(17)) : strer;
  Text piece = tpl_sys(u"common", u"form", u"button");
  piece = tpl_disp(piece, u"btn_name", name);
  piece = tpl_disp(piece, u"script_submit", strscriptsbt);
  piece = tpl_disp(piece, u"script_reset", strscriptest);
  response_->Write(piece);
}

}  // namespace zelkor
