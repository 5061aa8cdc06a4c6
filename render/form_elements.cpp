// Form elements from the element templates of group "form" (pickers,
// upload blocks, editors, text areas, keyword and member-power blocks), the
// option builders of radio buttons, check boxes and selects, and the
// resize block of a text area.
#include "engine/cms_main.h"
#include "host/regex.h"
#include "render/option_list.h"

namespace zelkor {

using namespace host;

namespace {

// Every match of pattern (ignoring case) replaced by replacement.
Text RewriteAll(const Text& text, const char16_t* pattern, const char16_t* replacement) {
  // The replacement may use $1 for the first group of the pattern, as form_option does.
  RegExp re;
  re.Pattern(pattern);
  re.IgnoreCase(true);
  re.Global(true);
  return re.Replace(text, replacement);
}

}  // namespace

Text CMS_Main::form_resize(const Text& strer) {
  return tpl_disp(tpl_sys(u"common", u"form", u"resize"), u"frm_name", strer);
}

// The type, in any case, picks the template and also the meaning of stratt: a text with picker
// placeholders for selects, "name:value" pairs joined by "|" for uploads and editor_html, one
// attribute text for textarea and editor_ubb, the keywords for sp_keyes, the preset for sp_power.
// An unknown type gives "".
Text CMS_Main::form_element(const Text& strtype, const Text& stratt, const Text& strname, const Text& strvalue) {
  const Text type = LCase(strtype);
  auto element = [this](const Text& name) { return tpl_sys(u"common", u"form", name); };

  if (type == u"selects") {
    Text out = stratt;
    for (const char16_t* picker : {u"select_time", u"select_color"}) {
      const Text placeholder = u"{$" + Text(picker) + u"}";
      // A picker's template is fetched and filled just when the text has its placeholder;
      // otherwise that work is skipped.
      if (InStr(out, placeholder, TextCompare) == 0) continue;
      Text piece = tpl_disp(element(picker), u"name", strname);
      piece = tpl_disp(piece, u"value", HtmlData(strvalue));
      piece = tpl_disp(piece, u"nsort", web_nsort());
      ReplaceInPlace(out, placeholder, piece);
    }
    return out;
  }

  if (type == u"upload" || type == u"upload_url" || type == u"upload_link") {
    Text out = element(u"td_" + type);
    for (const Text& part : Split(stratt, u"|")) {
      if (part.empty()) continue;
      // The value is the piece between the first and second colon: "a:b:c" fills a with "b", and a
      // part without a colon fills its name with "".
      const std::vector<Text> pieces = Split(part, u":");
      const Text name = pieces.empty() ? part : pieces[0];
      Text value = pieces.size() > 1 ? pieces[1] : Text();
      // An nsort part without a value, or with the literal placeholder as its value, takes the
      // current channel.
      if (EqualsNoCase(name, u"nsort") && (value.empty() || EqualsNoCase(value, u"{$nsort}"))) value = web_nsort();
      out = tpl_disp(out, name, value);
    }
    return out;
  }

  if (type == u"editor_html") {
    const Text value = strvalue.empty() ? Text() : code_input_editor(Variant(strvalue), 2);
    Text out = tpl_disp(element(u"td_editor_html"), u"name", strname);
    out = tpl_disp(out, u"value", value);
    out = tpl_disp(out, u"nsort", web_nsort());
    for (const Text& part : Split(stratt, u"|")) {
      // Here the cut is at the first colon alone, so the value may hold more of them: "a:b:c"
      // fills a with "b:c". Parts without a colon or without a name are skipped.
      const size_t colon = FindChar(part, u':');
      if (colon == Text::npos || colon == 0) continue;
      const Text name = part.substr(0, colon);
      Text value_part = part.substr(colon + 1);
      if (EqualsNoCase(part, u"nsort:")) value_part = web_nsort();
      out = tpl_disp(out, name, value_part);
    }
    return out;
  }

  if (type == u"textarea" || type == u"editor_ubb") {
    const Text value = strvalue.empty() ? Text() : code_input_textarea(Variant(strvalue));
    Text out = tpl_disp(element(u"td_" + type), u"name", strname);
    out = tpl_disp(out, u"att", stratt);
    out = tpl_disp(out, u"value", value);
    // The resize block gets the same field name as the text area, so that the two belong together
    // on the page.
    out = tpl_disp(out, u"resize", form_resize(strname));
    return out;
  }

  if (type == u"sp_keyes") return tpl_disp(element(u"td_sp_keyes"), u"keyes", stratt);

  if (type == u"sp_power") return form_power_block(stratt, Text());

  return Text();
}

// Builds the options in three steps: find the list text, expand its references, then write it in
// the form that strtype asks for. strtype is "type" or "type.name".
Text CMS_Main::form_option(const Text& strtype, const Text& stratt, const Text& strvalue) {
  Text list = stratt;
  // The prefix "option." is seven characters long, so the stored list's name starts at the eighth:
  // "option.color" loads the list "color".
  if (LCase(Left(stratt, 7)) == u"option.") list = data_option_att(Mid(stratt, 8));
  // The short forms are rewritten into template calls: "[class.news]" becomes
  // {$=class_option_att("news")$}. flag_dispose has to run after both rewrites, since it works on
  // the tags they write.
  list = RewriteAll(list, u"\\[class.(.[^\\[]*)\\]", u"{$=class_option_att(\"$1\")$}");
  list = RewriteAll(list, u"\\[data.(.[^\\[]*)\\]", u"{$=data_option_att(\"$1\")$}");
  list = flag_dispose(list);

  Text type = strtype;
  Text name;
  // "Radio.Color" splits into type "Radio" and name "Color". Lower-casing follows the split and
  // touches the type alone, so the field name keeps its case.
  const int32_t dot = InStr(strtype, u".");
  if (dot > 0) {
    name = Mid(strtype, dot + 1);
    type = Left(strtype, dot - 1);
  }
  type = LCase(type);
  // Radio buttons and check boxes cannot be written without a field name. A select can: it then
  // returns just its option elements, for a select element the caller writes.
  if ((type == u"radio" || type == u"checkbox") && name.empty()) return Text();

  const std::vector<render::Option> options = render::ParseOptionList(list);
  Text out;
  if (type == u"select") {
    for (const render::Option& o : options) {
      out += u"\r\n<option value=\"" + code_input_text(Variant(o.value)) + u"\"" +
             (strvalue == o.value ? u" selected" : u"") + u">" + code_input_text(Variant(o.label)) + u"</option>";
    }
    return name.empty() ? out : u"<select name=" + name + u" class=sel size=1>" + out + u"</select>";
  }
  if (type == u"checkbox") {
    // The chosen values are wrapped in commas and the blanks beside commas removed: "1, 13"
    // becomes ",1,13,". Searching for ",3," then finds nothing, so option 3 is not ticked by 13.
    // This comparison ignores case, while select and radio compare exactly.
    const Text ticked = u"," + Replace(Replace(strvalue, u", ", u","), u" ,", u",") + u",";
    for (const render::Option& o : options) {
      const bool checked = InStr(ticked, u"," + o.value + u",", TextCompare) > 0;
      out += u"<input type=checkbox name=" + name + u" value=\"" + o.value + u"\"" + (checked ? u" checked" : u"") +
             u">" + o.label + u" ";
    }
    return out;
  }
  if (type == u"radio") {
    for (const render::Option& o : options) {
      out += u"<input type=radio name=" + name + u" value=\"" + o.value + u"\"" +
             (strvalue == o.value ? u" checked" : u"") + u">" + o.label + u" ";
    }
    return out;
  }
  return Text();
}

// Fills the member-power template with a list of powers and a row of group boxes, presetting one
// of the two from strpreset. strbox_att is added to each box as it stands.
Text CMS_Main::form_power_block(const Text& strpreset, const Text& strbox_att) {
  // A group list ("1.3" or one id) presets the boxes, any other text the
  // power.
  const bool groups = InStr(strpreset, u".") > 0 || IsNumeric(Variant(strpreset));
  const Text preset_power = groups ? Text() : strpreset;
  // Dots on both sides make each id a whole item: "1.3" becomes ".1.3.", where group 3 is found as
  // ".3." and group 13 is not.
  const Text preset_groups = u"." + (groups ? strpreset : Text()) + u".";
  Text powers;
  // Columns 0 and 1, value and label, are both read, hence the bound test. If the table is not
  // there the list stays empty and the template is still returned.
  if (user_power_data.is_array() && user_power_data.dims() == 2 && user_power_data.ubound(2) >= 1) {
    for (int32_t r = 1; r <= user_power_data.ubound(1); ++r) {
      const Text value = CStr(user_power_data(r, 0));
      powers += u"\r\n<option value=\"" + value + u"\"" + (value == preset_power ? u" selected" : u"") + u">" +
                code_input_text(user_power_data(r, 1)) + u"</option>";
    }
  }
  Text boxes;
  if (user_group_data.is_array() && user_group_data.dims() == 2 && user_group_data.ubound(2) >= 1) {
    // Row 0 is passed over, as in the powers loop above.
    for (int32_t r = 1; r <= user_group_data.ubound(1); ++r) {
      const Text id = CStr(user_group_data(r, 0));
      const bool checked = InStr(preset_groups, u"." + id + u".", TextCompare) > 0;
      boxes += u"<input type=checkbox name=sp_power value=\"" + id + u"\"" + (checked ? u" checked" : u"") +
               strbox_att + u">" + CStr(user_group_data(r, 1)) + u" ";
    }
  }
  // The placeholder powers takes the option elements and the placeholder power the check boxes.
  return tpl_disp(tpl_disp(tpl_sys(u"common", u"form", u"td_sp_power"), u"powers", powers), u"power", boxes);
}

}  // namespace zelkor
