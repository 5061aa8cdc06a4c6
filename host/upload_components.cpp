/*
 * Reads a posted multipart body into fields and files and writes chosen files to disk, through two
 * receivers that differ in when they parse and how they report refusals. Both take the request in
 * OnStartPage, which must run first, and both parse through PostedForm. UploadReceiver parses in
 * save and checks the file sizes there before Files hands out items. LyfUploadReceiver parses at
 * the first Request or SaveFile call and keeps the result; it answers an oversized or unaccepted
 * file with a short code text, where UploadReceiver throws.
 */
#include "host/upload_components.h"

#include "host/codepage.h"
#include "host/errors.h"
#include "host/files.h"

namespace zelkor::host {

namespace {

[[noreturn]] void BadBody(MultipartStatus status) {
  throw ScriptError(kUploadBadBody, FromUtf8(MultipartStatusText(status)));
}

// Part names are code page bytes, so they are decoded first; "File1" then matches "file1".
bool SameBytes(std::string_view bytes, TextView name) { return EqualsNoCase(FromAnsi(bytes), name); }

Text Extension(const Text& name) {
  // The last dot counts: "a.tar.GZ" gives "gz", while "a" and "a." both give "".
  const size_t dot = name.rfind(u'.');
  return dot == Text::npos ? Text() : LCase(TextView(name).substr(dot + 1));
}

bool InCommaList(const Text& list, const Text& item) {
  // A list such as "jpg,,gif" has an empty part, which would otherwise match a file without
  // extension.
  if (item.empty()) return false;
  for (const Text& part : Split(list, u",")) {
    if (EqualsNoCase(Trim(part), item)) return true;
  }
  return false;
}

}  // namespace

bool BeginsAsNamed(TextView name, std::string_view data) {
  const Text e = Extension(Text(name));
  if (e == u"jpg" || e == u"jpeg" || e == u"jpe" || e == u"jfif") return data.starts_with("\xFF\xD8\xFF");
  if (e == u"png") return data.starts_with("\x89PNG\r\n\x1A\n");
  if (e == u"gif") return data.starts_with("GIF87a") || data.starts_with("GIF89a");
  if (e == u"bmp") return data.starts_with("BM");
  // "WEBP" stands at offset 8, after "RIFF" and four length bytes. The size test must come first,
  // because substr throws when the data is shorter than 8 bytes.
  if (e == u"webp") return data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP";
  return true;
}

Text ClientFileName(std::string_view raw) {
  const Text all = FromAnsi(raw);
  const size_t cut = all.find_last_of(u"/\\");
  Text out;
  for (const char16_t c : TextView(all).substr(cut == Text::npos ? 0 : cut + 1)) {
    if (c >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

// ---- PostedForm ----

void PostedForm::Read(const Request& request) {
  // Cleared before the empty-body return, so a second Read does not keep the parts of the first.
  parts_.clear();
  if (request.BinaryRead().empty()) {
    status_ = MultipartStatus::kOk;
    return;
  }
  content_type_ = ToAnsi(request.ServerVariables(u"CONTENT_TYPE"));
  status_ = ParseMultipart(content_type_, request.BinaryRead(), parts_);
}

const MultipartPart* PostedForm::Find(TextView field, bool file) const {
  for (const MultipartPart& p : parts_) {
    // The first match wins. A file field and an ordinary field may share a name, since the flag
    // tells them apart.
    if (p.has_filename == file && SameBytes(p.name, field)) return &p;
  }
  return nullptr;
}

const MultipartPart* PostedForm::File(TextView field) const {
  const MultipartPart* p = Find(field, true);
  // Only the first file part of that name is considered: if it is empty, a later one with data is
  // not found.
  return p && !p->data.empty() ? p : nullptr;
}

Text PostedForm::Field(TextView field) const {
  const MultipartPart* p = Find(field, false);
  return p ? FromAnsi(p->data) : Text();
}

// ---- UploadFile ----

Text UploadFile::filename() const { return ClientFileName(part_.filename); }

int32_t UploadFile::Size() const { return static_cast<int32_t>(part_.data.size()); }

void UploadFile::saveas(const Text& path) {
  if (!BeginsAsNamed(path, part_.data)) {
    throw ScriptError(kUploadNotAPicture, u"The file is not the picture type its name says");
  }
  if (overwrite_) {
    WriteFileBytes(path, part_.data);
  } else {
    WriteNewFileBytes(path, part_.data);
  }
}

// ---- UploadReceiver ----

void UploadReceiver::OnStartPage(ScriptingContext& context) { request_ = context.Request(); }

void UploadReceiver::OnEndPage() {}

void UploadReceiver::setmaxSize(int32_t bytes, bool reject) { max_bytes_ = bytes; }

void UploadReceiver::save() {
  if (!request_) throw ScriptError(kObjectRequired);
  // Reset first, so that after a throw below Files gives nullptr even if an earlier save
  // succeeded.
  saved_ = false;
  form_.Read(*request_);
  if (form_.status() != MultipartStatus::kOk) BadBody(form_.status());
  for (const MultipartPart& p : form_.parts()) {
    // File inputs left blank are skipped, so even a limit of 0 lets a post without a chosen file
    // pass.
    if (!p.has_filename || p.data.empty()) continue;
    if (max_bytes_ <= 0 || static_cast<int64_t>(p.data.size()) > max_bytes_) {
      throw ScriptError(kUploadTooLarge, u"The file is larger than the maximum size allowed");
    }
  }
  saved_ = true;
}

std::shared_ptr<UploadFile> UploadReceiver::Files(const Text& field) {
  if (!saved_) return nullptr;
  const MultipartPart* p = form_.File(field);
  // The item copies the overwrite setting now; a later overwritefiles call does not reach it.
  return p ? std::make_shared<UploadFile>(request_, *p, overwrite_) : nullptr;
}

// ---- LyfUploadReceiver ----

void LyfUploadReceiver::OnStartPage(ScriptingContext& context) { request_ = context.Request(); }

void LyfUploadReceiver::OnEndPage() {}

const PostedForm& LyfUploadReceiver::Form() {
  if (!request_) throw ScriptError(kObjectRequired);
  // A bad status is kept as well: the body is not parsed again, and each later call raises the
  // same error.
  if (!read_) {
    form_.Read(*request_);
    read_ = true;
  }
  if (form_.status() != MultipartStatus::kOk) BadBody(form_.status());
  return form_;
}

Text LyfUploadReceiver::Request(const Text& field) {
  const PostedForm& form = Form();
  for (const MultipartPart& p : form.parts()) {
    // An ordinary field wins over the file path below, even when its value is empty.
    if (!p.has_filename && SameBytes(p.name, field)) return FromAnsi(p.data);
  }
  const size_t cut = field.rfind(u'_');
  if (cut == Text::npos) return Text();
  const Text file_field = field.substr(0, cut) + field.substr(cut + 1);
  for (const MultipartPart& p : form.parts()) {
    // This gives the posted name with its path parts, not cut by ClientFileName, and also matches
    // a file part without data.
    if (p.has_filename && SameBytes(p.name, file_field)) return FromAnsi(p.filename);
  }
  return Text();
}

Text LyfUploadReceiver::SaveFile(const Text& field, const Text& dir, bool overwrite, Text& name) {
  const MultipartPart* p = Form().File(field);
  if (!p) return Text();
  // Tested before the extension, so a file that fails both gives "0". The limit starts at 0, so
  // maxsize must be called before a file can be saved.
  if (max_bytes_ <= 0 || static_cast<int64_t>(p->data.size()) > max_bytes_) return u"0";
  if (!InCommaList(extensions_, Extension(ClientFileName(p->filename)))) return u"1";
  if (!BeginsAsNamed(name, p->data)) return u"1";
  const Text path = dir + u"/" + name;
  if (overwrite) {
    WriteFileBytes(path, p->data);
  } else {
    WriteNewFileBytes(path, p->data);
  }
  // Set after the write, so a refused or failed save leaves the size of the previous file.
  file_size_ = static_cast<int32_t>(p->data.size());
  return name;
}

void RegisterUploadComponents() {
  RegisterClass(u"Persits.Upload", [] { return std::make_shared<UploadReceiver>(); });
  RegisterClass(u"Zelkor.FileUp", [] { return std::make_shared<UploadReceiver>(); });
  RegisterClass(u"LyfUpload.UploadFile", [] { return std::make_shared<LyfUploadReceiver>(); });
}

}  // namespace zelkor::host
