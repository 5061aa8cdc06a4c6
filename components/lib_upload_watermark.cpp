// LIB_Upload watermarks: a text mark (with frame, background and shadow) or
// a picture mark drawn on a site picture by the picture component that
// module_pic selects, placed in a corner, the centre or a random place.
#include <cmath>

#include "components/lib_upload.h"
#include "host/picture_components.h"
#include "host/random_source.h"
#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

// 16-bit arithmetic: a result outside the range raises Overflow.
int16_t I16(int64_t v) {
  // Sums and products reach this check in a wider type, so 32768 raises Overflow here instead of
  // wrapping to -32768 in the cast below.
  if (v < INT16_MIN || v > INT16_MAX) throw ScriptError(kOverflow);
  return static_cast<int16_t>(v);
}

// A colour field: six characters as "&H" and them, otherwise the fallback.
Text ColourField(const Text& field, const char16_t* fallback) {
  return field.size() == 6 ? u"&H" + field : Text(fallback);
}

}  // namespace

// ---- settings ----

bool LIB_Upload::wm_istrue() const {
  // Both file names and a file type must be known. The type comes from the source name alone, by
  // way of wm_filename1().
  if (wm_filename2_.empty() || wm_filename1_.empty() || wm_filetype_.empty()) return false;
  // The commas round both strings make the search match whole entries: with the list "jpg,gif" the
  // type "jp" is looked up as ",jp," and is not found. Case does not matter.
  return InStr(u"," + wm_filetypes_ + u",", u"," + wm_filetype_ + u",", TextCompare) > 0;
}

void LIB_Upload::wm_filetypes(const Text& value) { wm_filetypes_ = MOD_Common::list_append(wm_filetypes_, value); }

// Sets the source name and its file type together, since wm_istrue() checks the type and would
// otherwise judge the previous file. An empty value keeps both as they were.
void LIB_Upload::wm_filename1(const Text& value) {
  if (value.empty()) return;
  wm_filename1_ = value;
  wm_filetype_ = file_apart(value);
}

void LIB_Upload::wm_filename2(const Text& value) {
  if (!value.empty()) wm_filename2_ = value;
}

Text LIB_Upload::wm_filenames(uint8_t strt) {
  if (strt == 1) return file_server(wm_filename1_);
  if (strt == 2) return file_server(wm_filename2_);
  return Text();
}

// Values 1 to 4 are the corners and 5 a random place; the others centre the mark in wm_position().
// A value that is_int() rejects is ignored, but a whole number outside 0 to 255 raises Overflow.
void LIB_Upload::wm_place(const Variant& value) {
  if (!is_int(value, 1)) return;
  const int32_t n = CLng(value);
  if (n < 0 || n > 255) throw ScriptError(kOverflow);
  wm_place_ = static_cast<uint8_t>(n);
}

void LIB_Upload::wm_width(const Variant& value) {
  if (is_int(value, 1)) wm_mark_width_ = I16(CLng(value));
}

void LIB_Upload::wm_height(const Variant& value) {
  if (is_int(value, 1)) wm_mark_height_ = I16(CLng(value));
}

void LIB_Upload::wm_rotation(const Variant& value) {
  if (is_int(value, 1)) wm_rotation_ = I16(CLng(value));
}

// Out of range is ignored rather than raised: 100 or -1 leaves the earlier quality in place.
void LIB_Upload::wm_quality(const Variant& value) {
  if (!is_int(value, 1)) return;
  const int32_t n = CLng(value);
  if (n >= 0 && n < 100) wm_quality_ = static_cast<uint8_t>(n);
}

void LIB_Upload::wm_bar_data(const Text& value) {
  if (!value.empty()) wm_bar_data_ = value;
}

void LIB_Upload::wm_txt_data(const Text& value) {
  if (!value.empty()) wm_txt_data_ = value;
}

void LIB_Upload::wm_pic_data(const Text& value) {
  if (!value.empty()) wm_pic_data_ = value;
}

// ---- watermark ----

void LIB_Upload::watermark() {
  if (!wm_istrue() || wm_done_) return;
  // Set before the settings are parsed, so a malformed list or a failed component also uses up the
  // attempt, and further calls return at once while the flag stands.
  wm_done_ = true;
  // The frame list is parsed for both kinds of mark: colour, pen, inset, fill. Anything but
  // exactly four fields ends the call, for a picture mark too.
  const std::vector<Text> bar = Split(wm_bar_data_, u",");
  if (bar.size() != 4) return;
  // An empty colour means no frame: wm_txt_aspjpeg() draws the bar only when this is filled.
  // "FF0000" becomes "&HFF0000", while "red" becomes empty.
  wm_bar_.colour = bar[0].size() == 6 ? u"&H" + bar[0] : Text();
  wm_bar_.pen = code_int(Variant(bar[1]));
  wm_bar_.inset = code_int(Variant(bar[2]));
  wm_bar_.fill = code_int(Variant(bar[3]));
  const Text type = LCase(wm_type_);
  if (type == u"txt") {
    const std::vector<Text> f = Split(wm_txt_data_, u",");
    // Exactly eleven fields are needed. A comma inside the text itself would make twelve and
    // cancel the mark.
    if (f.size() != 11 || f[0].empty()) return;
    wm_text_.text = f[0];
    wm_text_.size = code_int(Variant(f[1]));
    wm_text_.family = f[2];
    // Only the text colour falls back to a real colour. Background and shadow below fall back to
    // empty, which the drawing code reads as switched off.
    wm_text_.colour = ColourField(f[3], u"&HFFFFFF");
    wm_text_.bold = code_int(Variant(f[4]));
    wm_text_.italic = code_int(Variant(f[5]));
    wm_text_.underlined = code_int(Variant(f[6]));
    wm_text_.background = ColourField(f[7], u"");
    wm_text_.shadow = ColourField(f[8], u"");
    wm_text_.shadow_x = code_int(Variant(f[9]));
    wm_text_.shadow_y = code_int(Variant(f[10]));
    // The text is not measured: 13 per character by 20 high is an estimate used for placing it, so
    // ten characters count as 130 wide. It replaces sizes given through wm_width() and
    // wm_height(). A text of 2520 characters gives 32760 and fits; one more raises Overflow.
    wm_mark_width_ = I16(13 * static_cast<int64_t>(wm_text_.text.size()));
    wm_mark_height_ = 20;
    // Any other module_pic_ value draws nothing and writes no debug line.
    if (module_pic_ == 1) {
      wm_txt_aspjpeg();
    } else if (module_pic_ == 2) {
      wm_txt_wsimage();
    }
  } else if (type == u"pic") {
    const std::vector<Text> f = Split(wm_pic_data_, u",");
    if (f.size() != 4 || f[0].empty()) return;
    wm_mark_.path = f[0];
    wm_mark_.colour = ColourField(f[1], u"&HFFFFFF");
    wm_mark_.deviation = code_int(Variant(f[2]));
    const int32_t opacity = code_int(Variant(f[3]));
    // Out of range is not clamped to the nearer bound: 120 and -5 both become 0.
    wm_mark_.opacity = opacity > 100 || opacity < 0 ? 0 : opacity;
    if (module_pic_ == 1) {
      wm_pic_aspjpeg();
    } else if (module_pic_ == 2) {
      wm_pic_wsimage();
    }
  }
}

// Turns the place setting into wm_x_ and wm_y_. The picture and mark sizes must be filled in
// first. The callers learn from wm_true_ whether the mark fits, because a return before the end
// leaves that flag untouched.
void LIB_Upload::wm_position() {
  const int16_t W = wm_picture_width_, H = wm_picture_height_;
  const int16_t w = wm_mark_width_, h = wm_mark_height_;
  const int16_t mx = wm_margin_x_, my = wm_margin_y_;
  // The mark needs its own size plus a margin on both sides: with a margin of 10 and a mark 130
  // wide, a picture 150 wide passes and one 149 wide does not.
  if (W == 0 || H == 0 || W < I16(I16(2 * mx) + w) || H < I16(I16(2 * my) + h)) return;
  if (wm_place_ == 5) {
    const float r = RandomFraction();
    // A fraction of 0.3 gives floor(1.2) = 1, the top left corner, and 0.1 gives 0, which centres
    // the mark. The cap keeps a fraction of 1 from giving 4. The draw overwrites the 5, so the
    // chosen place then stays fixed.
    wm_place_ = static_cast<uint8_t>(std::min(3.0f, std::floor(r * 4)));
  }
  switch (wm_place_) {
    case 1:
      wm_x_ = mx;
      wm_y_ = my;
      break;
    case 2:
      // The margin is kept from the right edge: 200 wide, mark 130, margin 10 gives x = 60.
      wm_x_ = I16(I16(W - w) - mx);
      wm_y_ = my;
      break;
    case 3:
      wm_x_ = mx;
      wm_y_ = I16(I16(H - h) - my);
      break;
    case 4:
      wm_x_ = I16(I16(W - w) - mx);
      wm_y_ = I16(I16(H - h) - my);
      break;
    // Margins count in the fit test above but do not shift a centred mark. A spare width of 45
    // gives 22.5 and so 22, and 47 gives 23.5 and so 24.
    default:
      // Halves go to the even neighbour.
      wm_x_ = I16(static_cast<int64_t>(std::nearbyint(I16(W - w) / 2.0)));
      wm_y_ = I16(static_cast<int64_t>(std::nearbyint(I16(H - h) / 2.0)));
  }
  wm_true_ = true;
}

// A drawing whose settings or strokes failed is not written, so the target
// (the saved upload itself after dispose) stays whole; the failure shows at
// the step's last test point.

void LIB_Upload::wm_txt_aspjpeg() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"Persits.Jpeg"); });
  if (g.pending) return debug(u"WM.Txt.AspJpeg.Create: ", g.description);
  // The component is looked up anew inside each guarded step, so an error from ObjectAs arises
  // under the guard as well.
  auto jpeg = [&]() -> JpegPicture& { return ObjectAs<JpegPicture>(component_); };
  g.Run([&] { jpeg().Open(wm_filenames(1)); });
  if (g.pending) return debug(u"WM.Txt.AspJpeg.LoadPic: ", g.description);
  g.Run([&] {
    wm_picture_width_ = I16(jpeg().OriginalWidth());
    wm_picture_height_ = I16(jpeg().OriginalHeight());
  });
  g.Run([&] { wm_position(); });
  // A mark that does not fit ends here without a debug line, and no target is written.
  if (!wm_true_) return;
  const WmText& t = wm_text_;
  auto font = [&]() -> JpegPicture::Font& { return jpeg().Canvas().font; };
  g.Run([&] { font().Quality = wm_quality_; });
  g.Run([&] { font().Rotation = wm_rotation_; });
  // Settings that are zero, empty or not 1 are not sent, so the component keeps its own defaults
  // for them.
  if (t.size > 0) g.Run([&] { font().Size = t.size; });
  if (!t.family.empty()) g.Run([&] { font().Family = t.family; });
  if (!t.colour.empty()) g.Run([&] { font().color(Variant(t.colour)); });
  if (t.bold == 1) g.Run([&] { font().Bold = true; });
  if (t.italic == 1) g.Run([&] { font().italic = true; });
  if (t.underlined == 1) g.Run([&] { font().underlined = true; });
  if (t.background.empty()) {
    g.Run([&] { font().BkMode = u"Transparent"; });
  } else {
    g.Run([&] { font().BkMode = u"Opaque"; });
    g.Run([&] { font().BkColor(Variant(t.background)); });
  }
  // The frame is drawn before the text, so the text lies on top of it. Pen and brush have to be
  // set before DrawBar uses them.
  if (!wm_bar_.colour.empty()) {
    g.Run([&] { jpeg().Canvas().Pen.color(Variant(wm_bar_.colour)); });
    g.Run([&] { jpeg().Canvas().Pen.Width = wm_bar_.pen; });
    g.Run([&] { jpeg().Canvas().Brush.Solid = wm_bar_.fill != 0; });
    const double i = wm_bar_.inset;
    g.Run([&] { jpeg().Canvas().DrawBar(i, i, wm_picture_width_ - 2 * i, wm_picture_height_ - 2 * i); });
  }
  // The offsets are sent only together with a colour, so offsets alone have no effect.
  if (!t.shadow.empty()) {
    g.Run([&] { font().ShadowColor(Variant(t.shadow)); });
    g.Run([&] { font().ShadowXoffset = t.shadow_x; });
    g.Run([&] { font().ShadowYoffset = t.shadow_y; });
  }
  g.Run([&] { jpeg().Canvas().Print(wm_x_, wm_y_, t.text); });
  if (!g.pending) g.Run([&] { jpeg().save(wm_filenames(2)); });
  if (g.pending) debug(u"WM.Txt.AspJpeg.Process: ", g.description);
}

// Same steps as wm_txt_aspjpeg(), but this path passes on only size, family, bold and colour of
// the text settings, with quality and rotation. Italic, underline, background, shadow and the
// frame are not used here.
void LIB_Upload::wm_txt_wsimage() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"wsImage.Resize"); });
  if (g.pending) return debug(u"WM.Txt.wsImage.Create: ", g.description);
  auto ws = [&]() -> WsImagePicture& { return ObjectAs<WsImagePicture>(component_); };
  g.Run([&] { ws().LoadSoucePic(wm_filenames(1)); });
  if (g.pending) return debug(u"WM.Txt.wsImage.LoadPic: ", g.description);
  g.Run([&] { ws().GetSourceInfo(wm_picture_width_, wm_picture_height_); });
  g.Run([&] { wm_position(); });
  if (!wm_true_) return;
  const WmText& t = wm_text_;
  g.Run([&] { ws().Quality(wm_quality_); });
  g.Run([&] { ws().MarkRotate(wm_rotation_); });
  if (t.size > 0) g.Run([&] { ws().TxtMarkHeight(t.size); });
  if (!t.family.empty()) g.Run([&] { ws().TxtMarkFont(t.family); });
  if (t.bold == 1) g.Run([&] { ws().TxtMarkBond(true); });
  // Takes the target path itself, so there is no separate save step and the settings above must
  // already be in place.
  g.Run([&] { ws().AddTxtMark(wm_filenames(2), t.text, Variant(t.colour), wm_x_, wm_y_); });
  Text report;
  // The component's own error text is read before free() and logged apart from a failed call, so
  // one run can leave two debug lines.
  g.Run([&] { report = ws().errorinfo(); });
  if (!report.empty()) debug(u"WM.Txt.wsImage.ErrInfo: ", report);
  g.Run([&] { ws().free(); });
  if (g.pending) debug(u"WM.Txt.wsImage.Process: ", g.description);
}

// Works with two component objects: component_ holds the site picture and item_ the mark. The
// mark's size is read from its own file and replaces any configured size before wm_position()
// runs.
void LIB_Upload::wm_pic_aspjpeg() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"Persits.Jpeg"); });
  if (g.pending) return debug(u"WM.Pic.AspJpeg.Create: ", g.description);
  auto jpeg = [&]() -> JpegPicture& { return ObjectAs<JpegPicture>(component_); };
  g.Run([&] { jpeg().Open(wm_filenames(1)); });
  if (g.pending) return debug(u"WM.Pic.AspJpeg.LoadPic: ", g.description);
  g.Run([&] {
    wm_picture_width_ = I16(jpeg().OriginalWidth());
    wm_picture_height_ = I16(jpeg().OriginalHeight());
  });
  item_.reset();
  g.Run([&] { item_ = server().CreateObject(u"Persits.Jpeg"); });
  // The same prefix as for the first object, so the debug line alone does not tell which of the
  // two could not be created.
  if (g.pending) return debug(u"WM.Pic.AspJpeg.Create: ", g.description);
  auto mark = [&]() -> JpegPicture& { return ObjectAs<JpegPicture>(item_); };
  g.Run([&] { mark().Open(file_server(wm_mark_.path)); });
  if (g.pending) return debug(u"WM.Pic.AspJpeg.LoadSoucePic: ", g.description);
  g.Run([&] {
    wm_mark_width_ = I16(mark().OriginalWidth());
    wm_mark_height_ = I16(mark().OriginalHeight());
  });
  g.Run([&] { wm_position(); });
  if (!wm_true_) return;
  g.Run([&] { jpeg().Canvas().font.Quality = wm_quality_; });
  g.Run([&] { mark().PreserveAspectRatio(true); });
  g.Run([&] {
    // The stored percentage becomes a fraction here: 60 is passed as 0.6.
    jpeg().Canvas().DrawImage(wm_x_, wm_y_, mark(), wm_mark_.opacity / 100.0, Variant(wm_mark_.colour),
                              wm_mark_.deviation);
  });
  if (!g.pending) g.Run([&] { jpeg().save(wm_filenames(2)); });
  if (g.pending) debug(u"WM.Pic.AspJpeg.Process: ", g.description);
}

void LIB_Upload::wm_pic_wsimage() {
  Guard g;
  component_.reset();
  g.Run([&] { component_ = server().CreateObject(u"wsImage.Resize"); });
  if (g.pending) return debug(u"WM.Pic.wsImage.Create: ", g.description);
  auto ws = [&]() -> WsImagePicture& { return ObjectAs<WsImagePicture>(component_); };
  g.Run([&] { ws().LoadSoucePic(wm_filenames(1)); });
  if (g.pending) return debug(u"WM.Pic.wsImage.LoadPic: ", g.description);
  // This second object only measures the mark. The mark is loaded once more into component_ below,
  // which is the object that draws it.
  item_.reset();
  g.Run([&] { item_ = server().CreateObject(u"wsImage.Resize"); });
  auto mark = [&]() -> WsImagePicture& { return ObjectAs<WsImagePicture>(item_); };
  g.Run([&] { mark().LoadSoucePic(file_server(wm_mark_.path)); });
  g.Run([&] { mark().GetSourceInfo(wm_mark_width_, wm_mark_height_); });
  g.Run([&] { ws().LoadImgMarkPic(file_server(wm_mark_.path)); });
  // One test point covers creating the second object, loading the mark twice and reading its size.
  if (g.pending) return debug(u"WM.Pic.wsImage.LoadSoucePic: ", g.description);
  g.Run([&] { ws().GetSourceInfo(wm_picture_width_, wm_picture_height_); });
  g.Run([&] { wm_position(); });
  if (!wm_true_) return;
  g.Run([&] { ws().Quality(wm_quality_); });
  g.Run([&] { ws().MarkRotate(wm_rotation_); });
  g.Run([&] {
    // Opacity goes out as a whole number from 0 to 100, not as the fraction that wm_pic_aspjpeg()
    // passes. The deviation setting is not used on this path.
    ws().AddImgMark(wm_filenames(2), wm_x_, wm_y_, Variant(wm_mark_.colour), I16(wm_mark_.opacity));
  });
  Text report;
  g.Run([&] { report = ws().errorinfo(); });
  if (!report.empty()) debug(u"WM.Pic.wsImage.ErrInfo: ", report);
  g.Run([&] { ws().free(); });
  if (g.pending) debug(u"WM.Pic.wsImage.Process: ", g.description);
}

}  // namespace zelkor
