// LIB_Upload: page hooks, settings, the receiving steps of dispose and the
// file and number routines. Thumbnails are in lib_upload_zoom.cpp.
#include "components/lib_upload.h"

#include <cmath>

#include "host/clock.h"
#include "host/datetime.h"
#include "host/files.h"
#include "host/random_source.h"
#include "host/upload_components.h"
#include "support/lib_file.h"
#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

// How often a generated name is drawn again when its file exists.
constexpr int kMaxDraws = 8;

// Server-page types and the types a browser may run script in, refused
// whatever filetypes lists.
bool IsServerType(const Text& ext) {
  static const char16_t* const kTypes[] = {
      u"asp",  u"asa",  u"aspx", u"ashx", u"asmx", u"cer",  u"cdx",  u"phtml", u"jsp",  u"cgi", u"pl",
      u"shtml", u"shtm", u"stm", u"htm",  u"html", u"xht",  u"xhtml", u"mht",  u"mhtml", u"hta", u"xml",
      u"xsl",  u"xslt", u"svg",  u"svgz", u"js",   u"htc"};
  const Text e = LCase(ext);
  // A prefix test, so "php", "php5" and any other ending that begins with these letters are
  // refused without being listed.
  if (StartsWith(e, u"php")) return true;
  for (const char16_t* t : kTypes) {
    if (e == t) return true;
  }
  return false;
}

// A sub-directory that stays below its root: no leading "/", "\" or ":",
// no empty, "." or ".." segment (a trailing separator is allowed).
bool IsSafeSubdir(const Text& url) {
  if (url.empty()) return true;
  if (url[0] == u'/' || url[0] == u'\\' || url[0] == u':') return false;
  if (url.find(u'\0') != Text::npos) return false;
  // Backslashes are folded first so both separators are judged alike. "news/2006/" splits into
  // "news", "2006" and "", and passes because only the last part is empty; "news//a" and
  // "news\..\a" are refused.
  const std::vector<Text> parts = Split(Replace(url, u"\\", u"/"), u"/");
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i].empty() && !last) return false;
    if (parts[i] == u"." || parts[i] == u"..") return false;
  }
  return true;
}

// A plain file name: no separator, ":", control character or leading ".".
bool IsSafeName(const Text& name) {
  // An empty name passes, because the second name, filenames_, is optional; dispose fills an empty
  // filename_ before this test runs.
  if (!name.empty() && name[0] == u'.') return false;
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Pads to a fixed width, 3 giving "03", so that the date parts of a generated name keep their
// positions.
Text TwoDigits(int32_t n) { return n < 10 ? u"0" + NumText(n) : NumText(n); }

}  // namespace

// ---- page hooks ----

void LIB_Upload::OnStartPage(ScriptingContext& context) {
  context_ = &context;
  server_ = context.Server();
  init();
}

void LIB_Upload::OnEndPage() {
  // The component and the item are released while the server object is still held. context_ is a
  // borrowed pointer, so it is cleared here and must not be used after the page ends.
  finish();
  server_.reset();
  context_ = nullptr;
}

void LIB_Upload::init() {
  isdebug = false;
  ErrType_ = 0;
  dir_.clear();
  maxsize_ = 200;
  // No case in dispose matches -1, so a page that never chooses a module gets code 7.
  module_ = -1;
  module_pic_ = 0;
  zoom_filetypes_ = u"jpg,jpeg";
  zoom_width_ = 0;
  zoom_height_ = 0;
  zoom_mode_ = 0;
  zoom_quality_ = 100;
  zoom_true_ = false;
  zoom_source_width_ = 0;
  zoom_source_height_ = 0;
  wm_filetypes_ = u"jpg,jpeg";
  wm_type_.clear();
  wm_place_ = 5;
  wm_quality_ = 100;
  wm_rotation_ = 0;
  wm_bar_data_ = u"000000,0,1,0";
  // The eleven fields of a text mark: the text in white at the component's
  // size, nothing more.
  wm_txt_data_ = u"WaterMark Context,0,,0,0,0,000000,,,0,0";
  wm_pic_data_ = u"watermark.bmp,ffffff,0,100";
  wm_true_ = false;
  wm_margin_x_ = 20;
  wm_margin_y_ = 20;
  wm_mark_width_ = 0;
  wm_mark_height_ = 0;
  wm_picture_width_ = 0;
  wm_picture_height_ = 0;
  wm_x_ = 0;
  wm_y_ = 0;
  wm_done_ = false;
  wm_bar_ = WmBar();
  wm_text_ = WmText();
  wm_mark_ = WmPicture();
}

void LIB_Upload::finish() {
  component_.reset();
  item_.reset();
}

void LIB_Upload::load(const Text& strpath, const Text& strfiletype, const Text& strtext) {
  load_path_ = strpath;
  load_filetype_ = strfiletype;
  load_text_ = strtext;
}

Server& LIB_Upload::server() const {
  // Turns a call made without a page into a ScriptError, which a Guard step can record, instead of
  // a null dereference.
  if (!server_) throw ScriptError(kObjectRequired);
  return *server_;
}

// ---- settings ----

void LIB_Upload::dir(const Text& value) {
  if (value.empty()) return;
  dir_ = EndsWith(value, u"/") ? value : value + u"/";
}

void LIB_Upload::module_pic(const Text& value) {
  if (!is_int(Variant(value), 1)) return;
  module_pic_ = CInt(Variant(value));
}

Text LIB_Upload::module_pic() const { return NumText(module_pic_); }

void LIB_Upload::maxsize(const Variant& value) {
  if (is_int(value, 1)) maxsize_ = CLng(value);
}

void LIB_Upload::URL(const Text& value) {
  URL_ = value;
  // Both URLs start as the same sub-directory; up_prepare later appends a different file name to
  // each.
  up_urls_ = value;
}

void LIB_Upload::filetypes(const Text& value) { filetypes_ = MOD_Common::list_append(filetypes_, value); }

bool LIB_Upload::isfiletype() const {
  if (up_filetype_.empty() || IsServerType(up_filetype_)) return false;
  // The commas around both texts make this a whole-entry match: with "jpg,gif" the search is for
  // ",gif," in ",jpg,gif,", and "jp" finds nothing.
  return InStr(u"," + filetypes_ + u",", u"," + up_filetype_ + u",", TextCompare) > 0;
}

// ---- dispose ----

void LIB_Upload::dispose(uint8_t strt) {
  saved_ = false;
  // A name set by the page is kept as it is. Only a generated one sets name_generated_, which
  // turns overwriting off and allows new draws after a collision.
  if (filename_.empty()) {
    filename_ = file_name();
    name_generated_ = true;
  }
  Guard g;
  const char16_t* progid = nullptr;
  switch (module_) {
    case 1: module_name_ = u"AspUpload"; progid = u"Persits.Upload"; break;
    case 4: module_name_ = u"LyfUpload"; progid = u"LyfUpload.UploadFile"; break;
    case 5: module_name_ = u"ZelkorFileUp"; progid = u"Zelkor.FileUp"; break;
    default: ErrType_ = 7; return;
  }
  component_.reset();
  // A failed creation leaves the error pending in g, which skips receiving and ends as code 8. The
  // receiving routines use a Guard of their own and set ErrType_ themselves, so their refusals do
  // not show up in this one.
  g.Run([&] { component_ = server().CreateObject(progid); });
  if (!g.pending) {
    // The FileUp receiver takes the same steps as AspUpload.
    if (module_ == 4) {
      dispose_lyfupload();
    } else {
      dispose_aspupload();
    }
  }
  // Runs even after a failed receive; dispose_watermark checks saved_ before it draws. An error
  // raised here replaces the code the receiver set with 8.
  g.Run([&] { dispose_watermark(strt); });
  if (g.pending) {
    errdescription_ = g.description;
    g.Clear();
    ErrType_ = 8;
  }
}

bool LIB_Upload::up_prepare() {
  // URL_ must still be the bare sub-directory at this point, because it is extended with the file
  // name below. With dir "/upload/", URL "news/" and name "a.jpg", up_dir_ becomes "/upload/news/"
  // and URL_ "news/a.jpg".
  up_dir_ = dir_ + URL_;
  // The names are judged before dir_create, so a refused URL or name creates no directory.
  if (!IsSafeSubdir(URL_) || !IsSafeName(filename_) || !IsSafeName(filenames_)) return false;
  try {
    dir_create(up_dir_);
  } catch (const ScriptError&) {
    return false;  // a folder that cannot be mapped cannot be saved to
  }
  up_name_ = filename_ + u"." + up_filetype_;
  URL_ += up_name_;
  // Without a second name up_urls_ stays at the sub-directory and up_names_ keeps its old value.
  if (!filenames_.empty()) {
    up_names_ = filenames_ + u"." + up_filetype_;
    up_urls_ += up_names_;
  }
  return true;
}

// After a save that found a file of the generated name: puts the URLs back
// and draws a new name. False when the name was given or draws ran out.
bool LIB_Upload::redraw_name(Guard& g, const Text& url, const Text& urls, int& draws) {
  // The test order matters: draws counts only collisions of a generated name. At the eighth
  // collision it reaches kMaxDraws, so at most eight names are tried, seven of them redrawn. On
  // false the error stays pending for the caller to report.
  if (!g.pending || g.number != kFileAlreadyExists || !name_generated_ || ++draws >= kMaxDraws) return false;
  g.Clear();
  // up_prepare has already appended the rejected name. Without this reset the next round would
  // take "news/a.jpg" for the directory and build the new name below it.
  URL_ = url;
  up_urls_ = urls;
  filename_ = file_name();
  return true;
}

void LIB_Upload::dispose_aspupload() {
  Guard g;
  auto receiver = [&]() -> UploadReceiver& { return ObjectAs<UploadReceiver>(component_); };
  // Overwriting is off for a generated name, so that a collision comes back as the error
  // redraw_name looks for. A name given by the page replaces the existing file.
  g.Run([&] { receiver().overwritefiles(!name_generated_); });
  g.Run([&] { receiver().ignorenopost(true); });
  g.Run([&] {
    // Widened to 64 bits before multiplying kilobytes to bytes: 200 gives 204800, and 2097152 is
    // the first value that passes the 32-bit limit and raises Overflow.
    const int64_t bytes = int64_t{maxsize_} * 1024;
    if (bytes > INT32_MAX || bytes < INT32_MIN) throw ScriptError(kOverflow);
    receiver().setmaxSize(static_cast<int32_t>(bytes), true);
  });
  g.Run([&] { receiver().save(); });
  // Run does not stop at a pending error, so save is called even if a setting failed. An error
  // from any of these four steps ends the receive here, the latest one deciding the code.
  if (g.pending) {
    if (g.number == kUploadTooLarge) {
      ErrType_ = 2;
    } else {
      errdescription_ = g.description;
      ErrType_ = 9;
    }
    g.Clear();
    return;
  }
  item_.reset();
  g.Run([&] { item_ = receiver().Files(u"file_name1"); });
  // Tests the item rather than g, so a field that raises and one that yields nothing both end as
  // code 1.
  if (!item_) {
    g.Clear();
    ErrType_ = 1;
    return;
  }
  g.Run([&] { up_filename_ = ObjectAs<UploadFile>(item_).filename(); });
  g.Run([&] { up_size_ = ObjectAs<UploadFile>(item_).Size(); });
  up_filetype_ = file_apart(up_filename_);
  // The type comes from the visitor's file name and is checked before up_prepare makes it the
  // extension of the saved file.
  if (!isfiletype()) {
    ErrType_ = 3;
    return;
  }
  // Copies from before the first up_prepare; redraw_name restores them for each new draw.
  const Text url = URL_, urls = up_urls_;
  int draws = 0;
  do {
    if (!up_prepare()) {
      ErrType_ = 4;
      return;
    }
    g.Run([&] { ObjectAs<UploadFile>(item_).saveas(server().MapPath(up_dir_ + up_name_)); });
  } while (redraw_name(g, url, urls, draws));
  if (g.pending) {
    // Bytes that are not the picture the name says: a type not accepted.
    ErrType_ = g.number == kUploadNotAPicture ? 3 : 4;
    g.Clear();
    return;
  }
  saved_ = true;
}

void LIB_Upload::dispose_lyfupload() {
  Guard g;
  auto receiver = [&]() -> LyfUploadReceiver& { return ObjectAs<LyfUploadReceiver>(component_); };
  g.Run([&] {
    const int64_t bytes = int64_t{maxsize_} * 1024;
    if (bytes > INT32_MAX || bytes < INT32_MIN) throw ScriptError(kOverflow);
    receiver().maxsize(static_cast<int32_t>(bytes));
  });
  // The accepted types are handed to the component, which answers "1" for a refused one. That is
  // why only the server types are tested here and not isfiletype.
  g.Run([&] { receiver().extname(filetypes_); });
  Text path;
  g.Run([&] { path = receiver().Request(u"file_name_1"); });
  up_filename_ = file_apart(path, 2);
  up_filetype_ = file_apart(up_filename_);
  if (IsServerType(up_filetype_)) {
    ErrType_ = 3;
    return;
  }
  const Text url = URL_, urls = up_urls_;
  int draws = 0;
  Text result;
  do {
    if (!up_prepare()) {
      ErrType_ = 4;
      return;
    }
    // MapPath is called inside the step, so a path the host refuses becomes a pending error and
    // code 4.
    g.Run([&] { result = receiver().SaveFile(u"file_name1", server().MapPath(up_dir_), !name_generated_, up_name_); });
  } while (redraw_name(g, url, urls, draws));
  if (g.pending) {
    g.Clear();
    ErrType_ = 4;
    return;
  }
  // SaveFile answers in text: empty for no file, "0" for too large, "1" for a refused type, and
  // otherwise the name, from which the file type is read again.
  if (result.empty()) {
    ErrType_ = 1;
  } else if (result == u"0") {
    ErrType_ = 2;
  } else if (result == u"1") {
    ErrType_ = 3;
  } else {
    saved_ = true;
    up_filename_ = result;
    up_filetype_ = file_apart(result);
    g.Run([&] { up_size_ = receiver().fileSize(); });
    if (g.pending) {
      errdescription_ = g.description;
      g.Clear();
      ErrType_ = 9;
    }
  }
}

void LIB_Upload::dispose_watermark(uint8_t strt) {
  if (wm_done_) return;
  // Source and target are the same file, so the mark is drawn in place. The names are set even
  // when strt is not 1, which lets the page call watermark itself afterwards.
  wm_filename1(up_dir_ + up_name_);
  wm_filename2(up_dir_ + up_name_);
  // Only the file this call saved is marked: after a refusal up_name may
  // still name an older file.
  if (strt == 1 && saved_) watermark();
}

// ---- file and number routines ----

void LIB_Upload::dir_create(const Text& strDir) {
  if (strDir.empty()) return;
  const Text disk = server().MapPath(strDir);
  LIB_FILE files;
  files.directory_create(disk);
}

Text LIB_Upload::file_apart(const Text& strer, uint8_t strt) const {
  Text name = Replace(strer, u"\\", u"/");
  const size_t slash = name.rfind(u'/');
  if (slash != Text::npos) name = name.substr(slash + 1);
  // Only the last dot after the last separator counts: "C:\pics\a.b.JPG" gives "jpg" by default,
  // "a.b" for 0 and "a.b.JPG" for 2.
  const size_t dot = name.rfind(u'.');
  if (dot == Text::npos) return Text();
  if (strt == 2) return name;
  if (strt == 0) return name.substr(0, dot);
  return LCase(TextView(name).substr(dot + 1));
}

int32_t LIB_Upload::file_size(const Text& strer) {
  Guard g;
  int64_t size = -1;
  g.Run([&] {
    size = FileSize(server().MapPath(strer));
    // Raising here sends a missing file down the same path as a refused one, so both return 0.
    if (size < 0) throw ScriptError(kFileNotFound);
  });
  if (g.pending || size > INT32_MAX) return 0;
  return static_cast<int32_t>(size);
}

Text LIB_Upload::file_server(const Text& strer) const { return server().MapPath(strer); }

Text LIB_Upload::file_name() const {
  const DateParts now = SplitDate(Now());
  // The two random characters give 36 * 36 = 1296 names within one second; redraw_name deals with
  // a collision.
  return NumText(now.year) + TwoDigits(now.month) + TwoDigits(now.day) + TwoDigits(now.hour) +
         TwoDigits(now.minute) + TwoDigits(now.second) + rand_var(2, 1);
}

Text LIB_Upload::rand_var(uint8_t strnum, uint8_t strtype) const {
  static constexpr char16_t kDigits[] = u"0123456789";
  static constexpr char16_t kMixed[] = u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr char16_t kLower[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
  const TextView alphabet = strtype == 0 ? TextView(kDigits) : strtype == 2 ? TextView(kMixed) : TextView(kLower);
  const float length = static_cast<float>(alphabet.size());
  Text out;
  for (int i = 0; i < strnum; ++i) {
    const float r = RandomFraction();
    // Scales the fraction to a position counted from 1: with 36 characters, 0.5 gives 19, which is
    // index 18, "s". The limit below keeps the index inside the alphabet should the fraction reach
    // 1.
    size_t position = static_cast<size_t>(std::floor(length * r)) + 1;
    if (position > alphabet.size()) position = alphabet.size();
    out.push_back(alphabet[position - 1]);
  }
  return out;
}

bool LIB_Upload::is_int(const Variant& strvar, uint8_t strt) const { return MOD_Common::is_whole(strvar, strt); }

int32_t LIB_Upload::code_int(const Variant& strer) const { return is_int(strer, 1) ? CLng(strer) : 0; }

}  // namespace zelkor
