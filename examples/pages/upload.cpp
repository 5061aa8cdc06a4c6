// The upload page: a form that posts a picture in "file_name1". The post is
// saved under the upload directory's "demo/" with a generated name (types
// from setting "16", size limit in KB from setting "18", receiver and
// picture component from the [Upload] section), a thumbnail 200 pixels
// wide is made beside it, and the page shows both. With "mark=txt" or
// "mark=pic" in the address the saved picture gets a text mark (the site's
// name) or the picture mark /images/mark.png in its bottom-right corner.
// A guest is asked to sign in first.
#include "components/lib_upload.h"
#include "engine/cms_main.h"
#include "engine/library.h"

namespace zelkor::examples {

namespace {

const char16_t* UploadMessage(uint8_t code) {
  switch (code) {
    case 1: return u"Choose a picture first.";
    case 2: return u"The picture is larger than the site allows.";
    case 3: return u"Pictures of this type are not accepted.";
    case 4: return u"The picture could not be saved.";
    case 7: return u"No upload receiver is configured.";
    default: return u"The upload failed: ";
  }
}

// The mark the address asks for: "txt", "pic" or "" (none).
Text MarkChoice(host::ScriptingContext& ctx) {
  const Text mark = host::LCase(ctx.Request()->QueryString(u"mark"));
  return mark == u"txt" || mark == u"pic" ? mark : Text();
}

}  // namespace

void UploadPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();

  const Text mark = MarkChoice(ctx);
  Text out = u"<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gb2312\">\r\n<title>Upload - " +
             ctx.Server()->HTMLEncode(cms->web_name()) + u"</title>\r\n</head>\r\n<body>\r\n<h1>Upload a picture</h1>\r\n";
  // Only a signed-in member or manager may upload; a guest's post is not read.
  if (!cms->isuser() && cms->Manage_info(Text()).empty()) {
    ctx.Response()->Write(out + u"<p class=\"refused\">Please <a href=\"/user/login.asp\">sign in</a> to upload "
                                u"pictures.</p>\r\n<p><a href=\"/\">Home</a></p>\r\n</body>\r\n</html>\r\n");
    return;
  }
  if (host::EqualsNoCase(ctx.Request()->ServerVariables(u"REQUEST_METHOD"), u"POST")) {
    auto up = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
    up->module(static_cast<int16_t>(cms->code_int(cms->common(u"upload.module"))));
    up->dir(cms->dirs(u"upload", 0));
    up->URL(u"demo/");
    up->filetypes(host::Replace(cms->common(u"16"), u"|", u","));
    up->maxsize(Variant(cms->common(u"18")));
    up->module_pic(cms->common(u"upload.pic_module"));
    if (!mark.empty()) {
      up->isdebug = true;  // a failed drawing shows as "no mark" below
      up->wm_filetypes(u"gif,png");
      up->wm_type(mark);
      up->wm_place(Variant(int32_t{4}));
      up->wm_bar_data(u"none,0,0,0");  // no frame
      // The site's name in white with a dark shadow; a "," would split it.
      up->wm_txt_data(host::Replace(cms->web_name(), u",", u" ") + u",16,,FFFFFF,1,0,0,,333333,1,1");
      up->wm_pic_data(u"/images/mark.png,ffffff,0,70");
    }
    up->dispose(mark.empty() ? 0 : 1);
    if (up->ErrType() == 0) {
      const Text picture = up->dir() + up->up_url();
      const Text thumbnail = up->up_dir() + up->file_apart(up->up_name(), 0) + u"_s." + up->up_filetype();
      up->zoom_filetypes(u"gif,png");
      up->zoom_filename1(picture);
      up->zoom_filename2(thumbnail);
      up->zoom_mode(Variant(int32_t{1}));
      up->zoom_width(200);
      up->zoom_resize();
      out += u"<p class=\"saved\">Saved " + ctx.Server()->HTMLEncode(up->up_filename()) + u" (" +
             host::NumText(up->up_size()) + u" bytes).</p>\r\n";
      if (!mark.empty()) {
        out += up->wm_true() && up->debuginfo.empty() ? u"<p class=\"mark\">The picture carries the mark.</p>\r\n"
                             : u"<p class=\"mark\">No mark: the picture is too small for it.</p>\r\n";
      }
      out += u"<p class=\"picture\"><img src=\"" + cms->code_input_text(picture) + u"\" alt=\"picture\"></p>\r\n";
      if (up->zoom_true()) {
        out += u"<p class=\"thumbnail\"><img src=\"" + cms->code_input_text(thumbnail) + u"\" alt=\"thumbnail\"></p>\r\n";
      } else {
        out += u"<p class=\"thumbnail\">No thumbnail: the picture is not wider than 200 pixels.</p>\r\n";
      }
    } else {
      Text message = UploadMessage(up->ErrType());
      if (up->ErrType() == 8 || up->ErrType() == 9) message += up->errdescription();
      out += u"<p class=\"error\">" + ctx.Server()->HTMLEncode(message) + u"</p>\r\n";
    }
  }
  out += u"<p class=\"marks\">Mark on the saved picture: <a href=\"upload.asp\">none</a> | "
         u"<a href=\"upload.asp?mark=txt\">the site's name</a> | <a href=\"upload.asp?mark=pic\">a picture</a>"
         u" (now: " + Text(mark.empty() ? u"none" : mark == u"txt" ? u"the site's name" : u"a picture") +
         u")</p>\r\n";
  out += u"<form method=\"post\" enctype=\"multipart/form-data\" action=\"upload.asp" +
         (mark.empty() ? Text() : u"?mark=" + mark) + u"\">\r\n"
         u"<input type=\"file\" name=\"file_name1\"> <input type=\"submit\" value=\"Upload\">\r\n"
         u"</form>\r\n<p><a href=\"/\">Home</a></p>\r\n</body>\r\n</html>\r\n";
  ctx.Response()->Write(out);
}

}  // namespace zelkor::examples
