// LIB_Upload: receives the file a page's form posts in "file_name1" through
// an upload receiver chosen by module number, saves it under a directory
// below the site's upload root, and makes thumbnails of pictures through a
// picture component chosen by module_pic, and draws text or picture marks
// on them.
//
//   auto up = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
//   up->module(1);                 // 1 "Persits.Upload", 4 "LyfUpload...", 5 "Zelkor.FileUp"
//   up->dir(u"/upload/");
//   up->URL(u"news/");
//   up->filetypes(u"jpg,gif");
//   up->dispose(0);
//   if (up->ErrType() == 0) up->up_url();   // "news/20060305142311ab.jpg"
//
//   up->module_pic(u"1");          // 1 "Persits.Jpeg", 2 "wsImage.Resize"
//   up->zoom_filename1(u"/upload/news/20060305142311ab.jpg");
//   up->zoom_filename2(u"/upload/news/20060305142311ab_s.jpg");
//   up->zoom_mode(1);
//   up->zoom_width(200);
//   up->zoom_resize();             // zoom_true(): the thumbnail was written
//
//   up->wm_filename1(u"/upload/news/20060305142311ab.jpg");   // picture to mark
//   up->wm_filename2(u"/upload/news/20060305142311ab.jpg");   // file to write
//   up->wm_type(u"txt");           // or "pic" with wm_pic_data
//   up->wm_txt_data(u"Sample,24,DejaVu Sans,FF0000,1,0,0,,,0,0");
//   up->wm_place(Variant(int32_t{4}));   // bottom-right, 20 pixels in
//   up->watermark();               // once per object; dispose(1) calls it
//                                  // for the file it saved
//
// Failures of the components never reach the page: they end as ErrType
// codes (0 none, 1 no file, 2 too large, 3 type refused, 4 saving failed,
// 7 no component for the module, 8 an error at the end of dispose, 9 the
// receiver's own error, with errdescription) and as zoom_true false with
// entries in debuginfo while isdebug is on.
//
// The saved file always lies inside dir: a URL or a name that would leave
// it gives code 4, and server-page and script types are refused (code 3)
// whatever filetypes lists. A generated name never replaces a file.
#pragma once

#include <cstdint>
#include <memory>

#include "host/errors.h"
#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

namespace host {
class UploadReceiver;
class LyfUploadReceiver;
}  // namespace host

class LIB_Upload : public host::Object, public host::PageHooks {
 public:
  bool isdebug = false;
  Text debuginfo;

  // Keeps the context and its server object, then runs init.
  void OnStartPage(host::ScriptingContext& context) override;
  // Runs finish, then releases the context and the server object.
  void OnEndPage() override;
  // The defaults: isdebug false, ErrType 0, dir "", maxsize 200, module -1,
  // module_pic 0 and the thumbnail defaults. Names, types, URL, debuginfo
  // and the results stay.
  void init();
  // Releases the component and the item the object holds.
  void finish();
  // Keeps the three texts; nothing reads them.
  void load(const Text& strpath, const Text& strfiletype, const Text& strtext);

  // ---- settings and results ----
  uint8_t ErrType() const { return ErrType_; }
  const Text& errdescription() const { return errdescription_; }
  // An empty text is ignored; "/" is appended when missing.
  void dir(const Text& value);
  const Text& dir() const { return dir_; }
  void module(int16_t value) { module_ = value; }
  // The low 8 bits of the stored number (255 after init).
  uint8_t module() const { return static_cast<uint8_t>(module_ & 0xFF); }
  const Text& module_name() const { return module_name_; }
  // Stored when is_int accepts the text (Overflow outside 16 bits).
  void module_pic(const Text& value);
  Text module_pic() const;
  // Kilobytes; stored when is_int accepts the value.
  void maxsize(const Variant& value);
  int32_t maxsize() const { return maxsize_; }
  // The sub-directory below dir; also sets up_urls.
  void URL(const Text& value);
  const Text& URL() const { return URL_; }
  void filename(const Text& value) { filename_ = value; }
  const Text& filename() const { return filename_; }
  void filenames(const Text& value) { filenames_ = value; }
  const Text& filenames() const { return filenames_; }
  // Appends the non-empty parts of the comma list; nothing is removed.
  void filetypes(const Text& value);
  const Text& filetypes() const { return filetypes_; }
  // Whether up_filetype is in filetypes (letter case ignored); false when
  // empty and for server-page and script types.
  bool isfiletype() const;
  const Text& up_url() const { return URL_; }
  const Text& up_urls() const { return up_urls_; }
  const Text& up_dir() const { return up_dir_; }
  const Text& up_name() const { return up_name_; }
  const Text& up_names() const { return up_names_; }
  const Text& up_filetype() const { return up_filetype_; }
  int32_t up_size() const { return up_size_; }
  const Text& up_filename() const { return up_filename_; }

  // Receives the upload into up_dir & up_name and sets ErrType; strt 1
  // also draws the watermark on the file it saved (never on a file it did
  // not save).
  void dispose(uint8_t strt = 0);

  // ---- file and number routines ----
  // Creates the last level of the virtual directory; nothing is reported.
  // A path the host refuses raises.
  void dir_create(const Text& strDir);
  // Of a file name or path: strt 2 the name, 0 the name without its
  // extension, others the extension in lower case; "" without a ".".
  Text file_apart(const Text& strer, uint8_t strt = 1) const;
  // The size in bytes of a site file; 0 when it is missing, the path is
  // refused or the size passes 32 bits.
  int32_t file_size(const Text& strer);
  // Server.MapPath of the virtual path; a host error raises.
  Text file_server(const Text& strer) const;
  // A new base name: the local time as 14 digits and two random characters.
  Text file_name() const;
  // strnum random characters: strtype 0 digits, 2 letters of both cases
  // and digits, others lower-case letters and digits.
  Text rand_var(uint8_t strnum, uint8_t strtype = 1) const;
  // The whole-number test of CMS_Main::is_int.
  bool is_int(const Variant& strvar, uint8_t strt = 1) const;
  // The value as a 32-bit number when is_int accepts it, else 0.
  int32_t code_int(const Variant& strer) const;

  // ---- thumbnails (components/lib_upload_zoom.cpp) ----
  // True when both names and zoom_filetype are set and zoom_filetype is
  // in zoom_filetypes.
  bool zoom_istrue() const;
  bool zoom_true() const { return zoom_true_; }
  // Appends as filetypes does ("jpg,jpeg" after init).
  void zoom_filetypes(const Text& value);
  const Text& zoom_filetypes() const { return zoom_filetypes_; }
  // The source (virtual path); also sets zoom_filetype. Empty: ignored.
  void zoom_filename1(const Text& value);
  const Text& zoom_filename1() const { return zoom_filename1_; }
  // The target (virtual path). Empty: ignored.
  void zoom_filename2(const Text& value);
  const Text& zoom_filename2() const { return zoom_filename2_; }
  const Text& zoom_filetype() const { return zoom_filetype_; }
  void zoom_width(int16_t value) { zoom_width_ = value; }
  void zoom_height(int16_t value) { zoom_height_ = value; }
  // 0 none, 1 by width, 2 by height, 3 both, 4..99 a percentage; stored
  // only when a whole number from 0 to 99.
  void zoom_mode(const Variant& value);
  // Stored only when a whole number from 0 to 99 (100 after init).
  void zoom_quality(const Variant& value);
  // "1": the source's disk path, "2": the target's; Empty otherwise.
  Variant zoom_filenames(const Text& strt);
  // Writes the thumbnail when the source is larger than the asked size.
  void zoom_resize();

  // ---- watermarks (components/lib_upload_watermark.cpp) ----
  // True when both names and wm_filetype are set and wm_filetype is in
  // wm_filetypes.
  bool wm_istrue() const;
  // Whether placement found room for the mark; a page may force it.
  void wm_true(bool value) { wm_true_ = value; }
  bool wm_true() const { return wm_true_; }
  // Appends as filetypes does ("jpg,jpeg" after init).
  void wm_filetypes(const Text& value);
  const Text& wm_filetypes() const { return wm_filetypes_; }
  // The picture to mark (virtual path); also sets wm_filetype. Empty:
  // ignored.
  void wm_filename1(const Text& value);
  const Text& wm_filename1() const { return wm_filename1_; }
  // The file to write (virtual path). Empty: ignored.
  void wm_filename2(const Text& value);
  const Text& wm_filename2() const { return wm_filename2_; }
  const Text& wm_filetype() const { return wm_filetype_; }
  // 1: the disk path of wm_filename1, 2: of wm_filename2; "" otherwise. A
  // path the host refuses raises.
  Text wm_filenames(uint8_t strt);
  // "txt" or "pic" (any letter case); anything else draws nothing.
  void wm_type(const Text& value) { wm_type_ = value; }
  // 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right, 5 drawn at
  // random, others the centre. Ignored unless is_int accepts it; Overflow
  // outside 0..255.
  void wm_place(const Variant& value);
  // Ignored unless is_int accepts them; Overflow outside 16 bits. The mark
  // size is measured again before placement.
  void wm_width(const Variant& value);
  void wm_height(const Variant& value);
  void wm_rotation(const Variant& value);
  // Stored only when a whole number from 0 to 99 (100 after init).
  void wm_quality(const Variant& value);
  // The frame: colour (six hex digits RRGGBB), pen width, inset, fill (0
  // none). Empty: ignored.
  void wm_bar_data(const Text& value);
  // The text mark: text, size, family, colour, bold, italic, underlined,
  // background colour, shadow colour, shadow x and y offsets. Empty:
  // ignored.
  void wm_txt_data(const Text& value);
  // The picture mark: virtual path, transparent colour, its tolerance,
  // opacity in percent. Empty: ignored.
  void wm_pic_data(const Text& value);
  // Draws the mark of wm_type from wm_filename1 into wm_filename2, once per
  // object (until init). Data with the wrong number of fields, an empty
  // text or mark path, or a picture too small for the mark and its 20-pixel
  // margins draw nothing; component failures are noted in debuginfo while
  // isdebug is on. A text over 2,520 characters raises Overflow.
  void watermark();

 private:
  // A guarded step: an operation that raises a ScriptError is abandoned
  // and its error becomes the pending one, replacing an earlier one.
  struct Guard {
    bool pending = false;
    int32_t number = 0;
    Text description;
    template <typename Operation>
    void Run(Operation&& op) {
      try {
        op();
      } catch (const host::ScriptError& e) {
        pending = true;
        number = e.number();
        description = e.description();
      }
    }
    void Clear() {
      pending = false;
      number = 0;
      description.clear();
    }
  };
  host::Server& server() const;
  bool up_prepare();
  void dispose_aspupload();
  void dispose_lyfupload();
  void dispose_watermark(uint8_t strt);
  bool redraw_name(Guard& g, const Text& url, const Text& urls, int& draws);
  void zoom_aspjpeg();
  void zoom_wsimage();
  void wm_position();
  void wm_txt_aspjpeg();
  void wm_txt_wsimage();
  void wm_pic_aspjpeg();
  void wm_pic_wsimage();
  void debug(const char16_t* prefix, const Text& text);

  host::ScriptingContext* context_ = nullptr;
  std::shared_ptr<host::Server> server_;
  std::shared_ptr<host::Object> component_;
  std::shared_ptr<host::Object> item_;

  Text dir_;
  Text URL_;
  int16_t module_ = -1;
  int16_t module_pic_ = 0;
  int32_t maxsize_ = 200;
  Text filename_;
  Text filenames_;
  Text filetypes_;
  bool name_generated_ = false;
  bool saved_ = false;  // this dispose saved up_dir & up_name

  uint8_t ErrType_ = 0;
  Text errdescription_;
  Text module_name_;
  Text up_dir_, up_name_, up_names_, up_urls_, up_filename_, up_filetype_;
  int32_t up_size_ = 0;
  Text load_path_, load_filetype_, load_text_;

  Text zoom_filename1_, zoom_filename2_, zoom_filetype_;
  Text zoom_filetypes_ = u"jpg,jpeg";
  int16_t zoom_width_ = 0, zoom_height_ = 0;
  uint8_t zoom_mode_ = 0;
  uint8_t zoom_quality_ = 100;
  bool zoom_true_ = false;
  int16_t zoom_source_width_ = 0, zoom_source_height_ = 0;

  Text wm_filename1_, wm_filename2_, wm_filetype_;
  Text wm_filetypes_ = u"jpg,jpeg";
  Text wm_type_;
  uint8_t wm_place_ = 5;
  uint8_t wm_quality_ = 100;
  int16_t wm_rotation_ = 0;
  Text wm_bar_data_ = u"000000,0,1,0";
  Text wm_txt_data_ = u"WaterMark Context,0,,0,0,0,000000,,,0,0";
  Text wm_pic_data_ = u"watermark.bmp,ffffff,0,100";
  bool wm_true_ = false;
  int16_t wm_margin_x_ = 20, wm_margin_y_ = 20;
  int16_t wm_mark_width_ = 0, wm_mark_height_ = 0;
  int16_t wm_picture_width_ = 0, wm_picture_height_ = 0;
  int16_t wm_x_ = 0, wm_y_ = 0;
  bool wm_done_ = false;
  // The parsed data strings.
  struct WmBar {
    Text colour;  // "&H" and six characters; "": no frame
    int32_t pen = 0, inset = 0, fill = 0;
  } wm_bar_;
  struct WmText {
    Text text, family, colour, background, shadow;
    int32_t size = 0, bold = 0, italic = 0, underlined = 0, shadow_x = 0, shadow_y = 0;
  } wm_text_;
  struct WmPicture {
    Text path, colour;
    int32_t deviation = 0, opacity = 0;
  } wm_mark_;
};

}  // namespace zelkor
