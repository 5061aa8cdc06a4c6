// The static page publisher: writes the pages of a page template file
// (common/template/page/<name>.xcml) as HTML files, and the admin page that
// lists those pages and publishes the ticked ones.
//
// Every page is written to an address under the site root and outside the
// common directory, symbolic links followed; an address that would leave it
// raises "Path/File access error" (75) naming the address, so the pages
// before it stay written and the later ones are not.
#include <exception>

#include "engine/cms_main.h"
#include "engine/site_origin.h"
#include "host/files.h"
#include "support/lib_file.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

namespace {

// Turns the records of a page template file into HTML files and offers them for publishing in an
// admin form. Manage_template either handles a post, passing the ticked page names to
// Manage_template_update, or writes the list of pages. Both read the file through TemplatePages,
// which leaves the XML reader loaded with the records they walk. For each page the publisher fills
// the template, sets it into its wrapper, checks the target address as text and then as a resolved
// disk path, and only then writes.
constexpr char16_t kCrLf[] = u"\r\n";

// Page template names: letters, digits, "_" and "-".
bool IsTemplateName(const Text& name) {
  // The name becomes part of a file path, so neither a dot nor a slash may appear in it.
  if (name.empty()) return false;
  for (const char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                    c == u'-';
    if (!ok) return false;
  }
  return true;
}

// An address a page may be written to: no "..", "\", ":" or NUL, and no
// segment that starts with ".".
bool IsPlainAddress(const Text& address) {
  if (address.empty()) return false;
  // Two dots are refused anywhere, even inside a name such as "a..b".
  if (address.find(u"..") != Text::npos || address.find_first_of(u"\\:") != Text::npos ||
      address.find(u'\0') != Text::npos) {
    return false;
  }
  for (const Text& segment : Split(address, u"/")) {
    // Empty segments pass, so a leading "/" or a doubled one is accepted here.
    if (!segment.empty() && segment[0] == u'.') return false;
  }
  return true;
}

// True when path lies in directory dir (both disk paths).
bool Inside(const Text& path, const Text& dir, CompareMode mode = TextCompare) {
  // Trailing slashes go first and one is put back for the comparison, so "/www/common2" does not
  // count as inside "/www/common". The directory itself is not inside either, which is why callers
  // also test for equality.
  Text base = dir;
  while (!base.empty() && base.back() == u'/') base.pop_back();
  return path.size() > base.size() && StartsWith(path, base + u"/", mode);
}

// Every "{$" name "}" of the template replaced by the parts of the list.
Text Substitute(const CMS_Main& cms, Text tpl, const Text& list) {
  // The list reads "name===value$$$name===value"; a part without "===" or without a name is
  // skipped. Parts are applied in order, so a value that itself contains "{$b}" is filled by a
  // later part named b.
  for (const Text& part : Split(list, u"$$$")) {
    const int32_t mark = InStr(part, u"===");
    if (mark == 0) continue;
    const Text name = cms.code_trim(Left(part, mark - 1), 3);
    if (name.empty()) continue;
    Text value = Mid(part, mark + 3);
    // Text from a second "===" on is dropped: "a===1===x" gives a the value 1.
    const int32_t next = InStr(value, u"===");
    if (next > 0) value = Left(value, next - 1);
    ReplaceInPlace(tpl, u"{$" + name + u"}", cms.code_trim(value, 2));
  }
  return tpl;
}

// Brings lone LF, lone CR and CR LF all to CR LF; the order of the four steps matters. "a" CR LF
// "b" becomes CR CR LF, then CR LF CR LF LF, then CR LF CR LF, and the last step leaves one CR LF.
// Two bare LFs in a row also end as one CR LF, so such a blank line disappears.
Text NormaliseLineEnds(Text t) {
  ReplaceInPlace(t, u"\n", u"\r\n");
  ReplaceInPlace(t, u"\r", u"\r\n");
  ReplaceInPlace(t, u"\n\n", u"\n");
  return Replace(t, u"\r\n\r\n", u"\r\n");
}

// Reads and parses the page template file; false when it is missing, does
// not parse, lacks node or field, or has no record.
bool TemplatePages(CMS_Main& cms, const Text& name, LIB_XML& reader) {
  if (!IsTemplateName(name)) return false;
  try {
    const Text text = cms.file_get(cms.path(u"page/" + name, u"tplc", 1));
    if (text.empty()) return false;
    reader.init();
    reader.LoadXML(text, u"configure");
    if (reader.ErrType() != 0) return false;
    const Text node = reader.item(u"node", 0);
    const Text field = reader.item(u"field", 0);
    if (node.empty() || field.empty()) return false;
    reader.Load_Node(node);
    // On true the reader stays positioned on the file's records; callers start over with begin(0).
    return reader.ErrType() == 0 && reader.count() > 0;
  } catch (const ScriptError&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// The channel's directory of a page template name; none for "sys_" names.
Text ChannelDir(const CMS_Main& cms, const Text& name) {
  if (StartsWith(name, u"sys_")) return Text();
  // "chn_news" looks up the channel "news"; a name without "_" is taken whole as the channel key.
  const int32_t sep = InStr(name, u"_");
  return cms.channel_item(sep > 0 ? Mid(name, sep + 1) : name, u"dirs");
}

}  // namespace

void CMS_Main::Manage_template_update(const Text& strer, const Text& strsel) {
  if (strer.empty()) return;
  LIB_XML reader;
  if (!TemplatePages(*this, strer, reader)) return;
  const Text channel_dir = ChannelDir(*this, strer);

  // The process table, read fresh at every publish.
  Variant process;
  try {
    // A failed read leaves both column numbers at -1, and lists that refer to the table then come
    // out empty instead of stopping the publish.
    process = data_array(u"modc.process", u"no");
  } catch (const ScriptError&) {
    process = Variant();
  }
  int32_t items_col = -1;
  int32_t content_col = -1;
  if (process.is_array() && process.dims() == 2) {
    for (int32_t c = 0; c <= process.ubound(2); ++c) {
      const Text head = CStr(process(0, c));
      if (items_col < 0 && EqualsNoCase(head, u"items")) items_col = c;
      if (content_col < 0 && EqualsNoCase(head, u"content")) content_col = c;
    }
    // A table without the expected heading falls back to its first column.
    if (items_col < 0) items_col = 0;
    if (content_col < 0) content_col = 0;
  }

  const Text common_disk = map_path(dirs(u"common", 0));
  const Text module_disk = map_path(dirs(u"mod", 0));
  // Where pages really go: symbolic links followed.
  const Text real_root = server_ ? ResolveLinks(server_->physical_root()) : Text();
  const Text real_common = ResolveLinks(common_disk);
  reader.begin(0);
  for (int32_t i = 0; i < reader.count(); ++i, reader.move()) {
    const Text page = reader.rs(u"page");
    // An empty strsel publishes every page. The commas make only whole names match, so "index" is
    // not picked by "index2".
    if (!strsel.empty() && InStr(u"," + strsel + u",", u"," + page + u",", TextCompare) == 0) continue;

    Text dir = reader.rs(u"dir");
    // An empty dir field means the channel's directory, and "/" stands for what dirs gives for the
    // root; other values are used as written.
    if (dir.empty()) {
      dir = channel_dir;
    } else if (dir == u"/") {
      dir = dirs(u"/", 0);
    }
    dir = code_url(dir, 0);

    Text list = reader.rs(u"tpl_process");
    // "modc.key" points to the process table: the first row whose items cell equals key, ignoring
    // case, supplies the list. When none matches the list stays empty and nothing is substituted.
    if (EqualsNoCase(Left(list, 5), u"modc.")) {
      const Text key = Mid(list, 6);
      list.clear();
      if (items_col >= 0) {
        for (int32_t r = 1; r <= process.ubound(1); ++r) {
          if (EqualsNoCase(CStr(process(r, items_col)), key)) {
            list = CStr(process(r, content_col));
            break;
          }
        }
      }
    }
    Text tpl = reader.rs(u"tpl");
    if (!list.empty()) tpl = Substitute(*this, tpl, list);
    // Runs after the substitution, so it works on the inserted values as well.
    tpl = flag_dispose(tpl);

    Text wrapper = reader.rs(u"content");
    if (EqualsNoCase(Left(wrapper, 4), u"mod.")) {
      Text module = Mid(wrapper, 5);
      // "mod.dir.page" with dir "news/" becomes "news/page". The dots are turned into slashes
      // afterwards, so "mod.a.b" reads a/b.mod under the module directory.
      if (EqualsNoCase(Left(module, 4), u"dir.")) module = dir + Mid(module, 5);
      ReplaceInPlace(module, u".", u"/");
      wrapper.clear();
      // A module outside the module directory reads as missing.
      try {
        const Text disk = server_ ? server_->MapPath(dirs(u"mod", 0) + module + u".mod") : Text();
        if (!disk.empty() && Inside(disk, module_disk)) wrapper = file_get(disk);
      } catch (const ScriptError&) {
        wrapper.clear();
      }
    }
    wrapper = NormaliseLineEnds(Replace(wrapper, u"{$tpl}", tpl));

    const Text address = dir + reader.rs(u"filename");
    // Prepared ahead so that each refusal below raises the same error with the address in it.
    const ScriptError refused(kPathFileAccessError, u"Path/File access error: " + address);
    // The address is tested as text before it is mapped, because mapping may already have resolved
    // the parts this test looks for.
    if (!IsPlainAddress(address) || IsDiskPath(address) || !server_) throw refused;
    Text disk;
    try {
      disk = server_->MapPath(address);
    } catch (const ScriptError&) {
      throw refused;
    }
    if (Inside(disk, common_disk) || EqualsNoCase(disk, common_disk)) throw refused;
    const Text real = ResolveLinks(disk);
    // The root is compared with letter case and the common directory without it, so a doubtful
    // case leads to refusal both times. An empty path on any side refuses too, as nothing can then
    // be compared.
    if (real.empty() || real_root.empty() || !Inside(real, real_root, BinaryCompare) || real_common.empty() ||
        Inside(real, real_common) || EqualsNoCase(real, real_common)) {
      throw refused;
    }
    LIB_FILE file;
    file.file_write(disk, file_trim_vbcrlf(wrapper));
  }
}

void CMS_Main::Manage_template(const Text& strer, uint8_t strt) {
  const Text name = strer.empty() ? u"chn_" + web_nsort() : strer;
  const Text col_text = Trim(code_trim(tpl_sys(u"common", u"template", u"col"), 3));
  int32_t col = 5;
  if (!col_text.empty() && IsNumeric(Variant(col_text))) {
    const double d = CDbl(Variant(col_text));
    // The column count is later cast to uint8_t, so it must stay within 0 to 255: "300" falls back
    // to 5, and "3.7" gives 3.
    col = d >= 0 && d <= 255 ? static_cast<int32_t>(d) : 5;
  }
  const Text title = web_tit_fir() + lang(u"common", u"template") + lang(u"common", u"update");

  const Text selection = code_sel(u"sel_id", 1);
  // A post with nothing ticked is not an error; it falls through to the listing.
  if (chk(1) && !selection.empty()) {
    // Publishing follows directly, with no return in between, so sys_error has to end the request
    // here.
    if (code_str(session_get(u"manage_user")).empty() || !Manage_popedom(web_nsort())) {
      sys_error(u"Zelkor_CMS.asp?action=main&error=popedom", 1);
    }
    Manage_template_update(name, selection);
    const Text module_address = CStr(web(11));
    const Text posted_url = Trim(request_ ? request_->Form(u"old_url") : Text());
    const SiteOrigin site = request_ ? RequestOrigin(*request_) : SiteOrigin();
    const Text back = posted_url.empty() ? module_address
                                         : ReturnAddress(site, posted_url, ReturnCheck::kOwnSite, module_address);
    const Text message =
        web_tit_fir() + lang(u"common", u"template") + lang(u"common", u"update") + lang(u"common", u"succeed");
    // With strt 0 the message is set inside a page table under the title; other values are handed
    // to page_msg as its mode.
    if (strt == 0) {
      page_table(u"", 2);
      page_td(title, 2);
      page_msg(message, back, 0);
      page_table(u"0", 2);
    } else {
      page_msg(message, back, strt);
    }
    return;
  }

  if (!response_) return;
  Response& out = *response_;
  // Each step of the listing stands alone: one that fails is skipped.
  auto step = [](auto&& run) {
    try {
      run();
    } catch (const ScriptError&) {
    } catch (const std::exception&) {
    }
  };
  step([&] { out.Write(u"<!--" + (IsTemplateName(name) ? path(u"page/" + name, u"tplc", 1) : Text()) + u"-->"); });
  LIB_XML reader;
  // Stays false when the step fails, which leads to the error row at the end instead of the list.
  bool listed = false;
  step([&] { listed = TemplatePages(*this, name, reader); });
  const uint8_t columns = static_cast<uint8_t>(col);
  if (listed) {
    const Text channel_dir = ChannelDir(*this, name);
    step([&] { page_table(u"", 2); });
    step([&] { page_td(title, columns); });
    step([&] {
      const Text here = code_input_text(Variant(web_browse_file()), 0);
      // The form posts back to this same page; _chk and old_url are hidden fields the post side
      // relies on.
      out.Write(kCrLf + (u"<form name=frm_select action=\"" + here + u"\" method=post>") + kCrLf +
                u"<input type=hidden name=_chk value=\"yes\">" + kCrLf + u"<input type=hidden name=old_url value=\"" +
                here + u"\">");
    });
    step([&] {
      Text head = tpl_disp(tpl_sys(u"common", u"template", u"head"), u"tit_fir", web_tit_fir());
      out.Write(tpl_disp(head, u"hde_all", hde_all()));
    });
    step([&] {
      const Text item = tpl_disp(tpl_sys(u"common", u"template", u"item"), u"tit_fir", web_tit_fir());
      reader.begin(0);
      for (int32_t i = 0; i < reader.count(); ++i, reader.move()) {
        // The tick box posts the page name as sel_id, the same name Manage_template_update
        // compares with its selection. An empty page name gives a disabled box.
        Text row = tpl_disp(item, u"hde_sel", hde_sel(reader.rs(u"page")));
        row = tpl_disp(row, u"page", reader.rs(u"page"));
        row = tpl_disp(row, u"name", reader.rs(u"name"));
        row = tpl_disp(row, u"filename", reader.rs(u"filename"));
        row = tpl_disp(row, u"remark", reader.rs(u"remark"));
        const Text dir_field = reader.rs(u"dir");
        // Follows the same three choices as the publisher, so the list shows the directory a page
        // would be written to.
        Text dir = code_url(dir_field, 0);
        if (dir_field.empty()) dir = channel_dir;
        if (dir_field == u"/") dir = dirs(u"/", 0);
        out.Write(tpl_disp(row, u"dir", dir));
      }
    });
    step([&] {
      const Text end = tpl_disp(tpl_sys(u"common", u"template", u"end"), u"tit_fir", web_tit_fir());
      // "update" is not among the action words hde_ck has labels for, so the label is passed after
      // the colon.
      out.Write(tpl_disp(end, u"hde_ck", hde_ck(u"update:" + lang(u"common", u"update"))));
    });
    step([&] { out.Write(kCrLf + Text(u"</form>")); });
    step([&] { page_table(u"0", 2); });
    return;
  }
  step([&] { page_table(u"", 2); });
  step([&] { page_td(title, columns); });
  step([&] { out.Write(tpl_disp(tpl_sys(u"common", u"template", u"err"), u"col", NumText(col))); });
  step([&] { page_table(u"0", 2); });
}

}  // namespace zelkor
