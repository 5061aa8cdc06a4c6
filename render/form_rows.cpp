// Form rows: one row of a form (caption, control, remark) laid into a row
// template of group "form", and the width attributes of the two columns.
#include "engine/cms_main.h"
#include "render/option_list.h"

namespace zelkor {

using namespace host;

namespace {

// A hidden field's value between double quotes: only the quote is coded,
// so the value comes back as it was.
Text QuoteOnly(const Text& value) { return Replace(value, u"\"", u"&quot;"); }

// Stands for the row value in the remark's pickers while the remark's flag
// expressions run, so that a posted or stored value is never evaluated.
constexpr char16_t kValueMark[] = u"\uE000value\uE001";

}  // namespace

// The two columns share 100 percent: with len_width_ at 20, wid(1) gives 20% and every other
// argument gives 80%. The leading space lets the result follow a tag name or attribute directly.
Text CMS_Main::wid(uint8_t strt) const {
  const int32_t width = strt == 1 ? len_width_ : 100 - len_width_;
  return u" width=\"" + NumText(width) + u"%\"";
}

// Builds the control for the row's type, then fills the row template with it. The types hidden,
// source and td write their output directly and return, so their note, style, widths and remark
// never reach the page. form_load calls this inside a try for each row, so an exception here costs
// only that row.
void CMS_Main::form_item(const Text& strtd, const Text& strstyle, const Text& strcaption,
                         const Text& strcaption_remark, const Text& strtype, const Text& strname,
                         const Text& stratt, const Text& strvalue, const Text& strnote, const Text& strremark,
                         int16_t stri, bool strw) {
  (void)stri;
  if (!response_) return;

  // Type name and options ("select$$$size=5$$$op=multiple").
  const int32_t mark = InStr(strtype, u"$$$");
  // InStr counts from 1: in "select$$$size=5" the mark is at 7, so Left takes 6 characters,
  // "select".
  const Text type = LCase(mark > 0 ? Left(strtype, mark - 1) : strtype);
  Text size = u"0";
  Text op;
  if (mark > 0) {
    const Text given = item_value(strtype, u"size", u"$$$", u"=");
    // Once options are present, a size that is missing, not a whole number or below 1 becomes "1";
    // without options it stays "0". is_int has to pass before CLng converts the text.
    size = is_int(Variant(given)) && CLng(Variant(given)) >= 1 ? NumText(CLng(Variant(given))) : Text(u"1");
    op = item_value(strtype, u"op", u"$$$", u"=");
  }

  const bool plain_td = strtd.empty() || EqualsNoCase(strtd, u"td");
  const Text template_name = plain_td ? Text(u"td") : strtd;
  const Text lead = plain_td ? Text(u"&nbsp;") : Text();

  const Text note = form_element(u"selects", strnote, strname, strvalue);
  Text remark;
  if (type != u"upload" && type != u"remark" && type != u"editor_html" && type != u"editor_ubb" &&
      type != u"hidden" && type != u"td") {
    // The order matters: flags run while the mark holds the value's place, and the value goes in
    // afterwards as HTML text. Swapping the two steps would let flags inside the value run.
    remark = flag_dispose(form_element(u"selects", strremark, strname, kValueMark));
    ReplaceInPlace(remark, kValueMark, HtmlData(strvalue));
    if (!remark.empty() && remark[0] != u' ' && LCase(Left(remark, 6)) != u"&nbsp;") remark = lead + remark;
  } else {
    remark = form_element(u"selects", strremark, strname, strvalue);
  }
  // form_load sets strw for the first row whose type takes widths, so the column widths are
  // written once per form.
  const Text wid1 = strw ? wid(1) : Text();
  const Text wid2 = strw ? wid(2) : Text();

  Text control;
  if (type == u"upload") {
    control = form_element(u"upload", stratt);
  } else if (type == u"sp_keyes") {
    control = tpl_disp(tpl_sys(u"common", u"form", u"td_sp_keyes"), u"keyes", HtmlData(strvalue));
  } else if (type == u"sp_power") {
    control = form_power_block(strvalue, u" " + op);
  } else if (type == u"text") {
    control = u"<input type=text class=txt name=" + strname + u" value=\"" + code_input_text(Variant(strvalue)) +
              u"\" " + stratt + u" " + op + u">";
  } else if (type == u"editor_html" || type == u"textarea" || type == u"editor_ubb") {
    control = form_element(type, stratt, strname, strvalue);
  } else if (type == u"radio") {
    for (const render::Option& o : render::ParseOptionList(stratt)) {
      control += u"<input type=radio name=" + strname + u" value=\"" + o.value + u"\"" +
                 (strvalue == o.value ? u" checked" : u"") + u" " + op + u">" + o.label + u" ";
    }
  } else if (type == u"checkbox") {
    // Commas on both ends make every id match whole: "1, 12" becomes ",1,12,", which contains
    // ",1," but not ",2,". The match ignores case, unlike the exact comparison used for radio and
    // select.
    const Text ticked = u"," + Replace(Replace(strvalue, u", ", u","), u" ,", u",") + u",";
    for (const render::Option& o : render::ParseOptionList(stratt)) {
      const bool checked = InStr(ticked, u"," + o.value + u",", TextCompare) > 0;
      control += u"<input type=checkbox name=" + strname + u" value=\"" + o.value + u"\"" +
                 (checked ? u" checked" : u"") + u" " + op + u">" + o.label + u" ";
    }
  } else if (type == u"select") {
    control = u"<select name=" + strname + u" class=sel size=" + size + u" " + op + u">";
    for (const render::Option& o : render::ParseOptionList(stratt)) {
      control += u"\r\n<option value=\"" + code_input_text(Variant(o.value)) + u"\"" +
                 (strvalue == o.value ? u" selected" : u"") + u">" + code_input_text(Variant(o.label)) +
                 u"</option>";
    }
    control += u"</select>";
  } else if (type == u"hidden") {
    response_->Write(u"\r\n<input type=hidden name=" + strname + u" value=\"" + QuoteOnly(strvalue) + u"\">");
    return;
  } else if (type == u"source") {
    // Written unchanged, so the caller must code the value first; form_load does so for posted and
    // stored values.
    response_->Write(strvalue);
    return;
  } else if (type == u"code" || type == u"txt" || type == u"put") {
    control = tpl_disp(tpl_sys(u"common", u"form", type), u"att", stratt);
    // A code value goes in as HTML, again relying on form_load's coding, while txt and put values
    // pass through code_html here.
    control = tpl_disp(control, u"value", type == u"code" ? strvalue : code_html(Variant(strvalue)));
  } else if (type == u"td") {
    page_td(tpl_disp(strcaption, u"tit_fir", CStr(web(2))), 2);
    return;
  } else {
    // Type "remark" and unknown types show the remark as the control; clearing it keeps the text
    // from appearing twice in the row.
    control = remark;
    remark.clear();
  }

  if (!note.empty()) control += u"&nbsp;" + note;
  Text row = tpl_sys(u"common", u"form", template_name);
  row = tpl_disp(row, u"style", strstyle);
  row = tpl_disp(row, u"wid1", wid1);
  row = tpl_disp(row, u"wid2", wid2);
  row = tpl_disp(row, u"caption", strcaption);
  row = tpl_disp(row, u"caption_remark", strcaption_remark);
  row = tpl_disp(row, u"input", control);
  row = tpl_disp(row, u"remark", remark);
  // Filled last, so a tit_fir flag brought in by the caption or remark is resolved too.
  row = tpl_disp(row, u"tit_fir", CStr(web(2)));
  response_->Write(row);
}

}  // namespace zelkor
