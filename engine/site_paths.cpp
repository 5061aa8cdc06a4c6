// Site paths: the public URL directories of setting "15", the site paths of
// the engine's own directories and the disk paths of site files by kind.
#include "engine/cms_main.h"
#include "host/files.h"

namespace zelkor {

using namespace host;

namespace {

// Index of a name in setting "15" (0 for any name not listed).
int32_t UrlDirIndex(const Text& name) {
  // Each index is a position in dirs_data. "img" and "images" share position 7, and names must
  // match in exact letter case.
  static const struct {
    const char16_t* name;
    int32_t index;
  } kNames[] = {
      {u"style", 1},  {u"editor", 2},  {u"verifycode", 3}, {u"interface", 4}, {u"common", 5},
      {u"upload", 6}, {u"img", 7},     {u"images", 7},     {u"skin", 8},      {u"css", 9},
      {u"search", 10}, {u"passport", 11}, {u"member", 12},  {u"support", 13},  {u"ads", 14},
      {u"xml", 15},
  };
  for (const auto& n : kNames) {
    if (name == n.name) return n.index;
  }
  return 0;
}

// Directory name and suffix of a file kind of `path`.
struct FileKind {
  const char16_t* dir;
  const char16_t* suffix;
};

// The kinds ending in "c" share the directory of their plain form and differ only in the suffix.
// An unknown kind has neither directory nor suffix, so path adds nothing for it but what strtype
// itself brings.
FileKind KindOf(const Text& kind) {
  if (kind == u"tpl") return {u"tpl", u".tpl"};
  if (kind == u"tplc") return {u"tpl", u".xcml"};
  if (kind == u"mod") return {u"mod", u".mod"};
  if (kind == u"modc") return {u"mod", u".xcml"};
  if (kind == u"data") return {u"data", u".xcml"};
  if (kind == u"lang") return {u"lang", u".xcml"};
  return {u"", u""};
}

}  // namespace

Text CMS_Main::map_path(const Text& virtual_path) const {
  // A disk path is returned before the server object is needed, so it works even without one; any
  // other path throws when there is none.
  if (IsDiskPath(virtual_path)) return virtual_path;
  if (!server_) throw ScriptError(kObjectNotSet);
  return server_->MapPath(virtual_path);
}

Text CMS_Main::dirs(const Text& strer, uint8_t strt) const {
  // Two separate sources: a nonzero strt reads the configured URL directories, zero builds the
  // path from root_dir. An unlisted name gives entry 0 in the first case and root_dir in the
  // second. An empty name always takes the second way.
  if (strt != 0 && !strer.empty()) {
    const size_t index = static_cast<size_t>(UrlDirIndex(strer));
    return index < dirs_data.size() ? dirs_data[index] : Text();
  }
  const Text common = root_dir + common_dir;
  if (strer == u"common") return common;
  if (strer == u"upload") return root_dir + upload_dir;
  if (strer == u"xml") return root_dir + xml_dir;
  if (strer == u"style") return common + u"style/";
  if (strer == u"data") return common + u"data/";
  if (strer == u"inc") return common + u"include/";
  if (strer == u"lang") return common + u"language/";
  if (strer == u"tpl") return common + u"template/";
  if (strer == u"mod") return common + u"module/";
  return root_dir;
}

Text CMS_Main::dir(uint8_t strnum) const { return strnum < dirs_data.size() ? dirs_data[strnum] : Text(); }

Text CMS_Main::path(const Text& strer, const Text& strt, uint8_t strtype) const {
  if (strer.empty()) return Text();
  if (IsDiskPath(strer)) return strer;
  const FileKind kind = KindOf(strt);
  Text virtual_path;
  // For "index" of kind "tpl", 1 gives the template directory plus "index.tpl", 5 gives root_dir
  // plus "index.tpl", 9 gives "tpl/index.tpl", and any other value just "index.tpl".
  switch (strtype) {
    case 1:
      virtual_path = dirs(kind.dir, 0) + strer + kind.suffix;
      break;
    case 5:
      virtual_path = root_dir + strer + kind.suffix;
      break;
    case 9:
      virtual_path = Text(kind.dir) + u"/" + strer + kind.suffix;
      break;
    default:
      virtual_path = strer + kind.suffix;
      break;
  }
  return map_path(virtual_path);
}

Text CMS_Main::dir_file(const Text& strer, uint8_t strtype) const {
  const Text common = root_dir + common_dir;
  switch (strtype) {
    // The 0 asks for the directory under root_dir, not the configured URL of the same name. Unlike
    // path, no suffix is added, so strer carries its own; a number without a case returns strer
    // unchanged.
    case 1: return dirs(u"upload", 0) + strer;
    case 2: return common + u"include/" + strer;
    case 3: return common + u"data/" + strer;
    case 4: return common + u"language/" + strer;
    case 5: return common + u"template/" + strer;
    case 6: return common + u"module/" + strer;
    case 9: return root_dir + strer;
    default: return strer;
  }
}

Text CMS_Main::dir_file_mappath(const Text& strer, uint8_t strtype) const {
  // Without this test an empty name would map to the directory itself.
  if (strer.empty()) return Text();
  if (IsDiskPath(strer)) return strer;
  return map_path(dir_file(strer, strtype));
}

Text CMS_Main::dirs_chn(const Text& strer, uint8_t strt) const {
  // A nonzero strt asks for the "url" item, zero for "dir". An empty strer goes to the
  // channel_item form that takes the item alone.
  const Text item = strt != 0 ? u"url" : u"dir";
  return strer.empty() ? channel_item(item) : channel_item(strer, item);
}

}  // namespace zelkor
