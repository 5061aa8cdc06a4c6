// The upload receivers that pages create by name, over our own
// multipart/form-data parser (host/multipart.h):
//
//   "Persits.Upload", "Zelkor.FileUp"  UploadReceiver
//   "LyfUpload.UploadFile"             LyfUploadReceiver
//
//   auto up = std::dynamic_pointer_cast<host::UploadReceiver>(
//       ctx.Server()->CreateObject(u"Persits.Upload"));
//   up->setmaxSize(200 * 1024, true);
//   up->save();                                  // reads the request body
//   if (auto f = up->Files(u"file_name1")) f->saveas(disk_path);
//
// The receivers read the page's request when the server object creates
// them. A body that is not multipart/form-data, names no boundary, is cut
// off or has a part header over 8 KB raises kUploadBadBody; an empty body
// (nothing posted) counts as a post without fields. A file part whose data
// is empty (no file chosen) counts as no file. Files are written through a
// temporary file renamed into place. Tests may register their own classes
// under these names (derived ones, to inject failures).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/multipart.h"
#include "host/text.h"
#include "host/web_objects.h"

namespace zelkor::host {

// Error numbers the receivers raise.
constexpr int32_t kUploadTooLarge = 8;                // a file is over the size limit
constexpr int32_t kUploadBadBody = -2147467259;       // the body cannot be read
constexpr int32_t kUploadNotAPicture = -2147024809;   // the bytes are not the picture type the name says

// True when data begins as the picture type that the extension of name
// says (jpg, jpeg, jpe, jfif, png, gif, bmp, webp; any letter case); true
// for a name of any other type.
bool BeginsAsNamed(TextView name, std::string_view data);

// The client's file name as posted: the code page bytes read as text,
// without path parts (up to the last "/" or "\") and control characters.
Text ClientFileName(std::string_view raw);

// The posted form of one request, read once.
class PostedForm {
 public:
  // Reads the request's body by its content type.
  void Read(const Request& request);
  MultipartStatus status() const { return status_; }
  // The file part of the field (nullptr when none or its data is empty).
  const MultipartPart* File(TextView field) const;
  // The value of the non-file field (code page text); "" when absent.
  Text Field(TextView field) const;
  bool has_fields() const { return !parts_.empty(); }
  const std::vector<MultipartPart>& parts() const { return parts_; }

 private:
  const MultipartPart* Find(TextView field, bool file) const;
  std::string content_type_;
  std::vector<MultipartPart> parts_;
  MultipartStatus status_ = MultipartStatus::kOk;
};

// The file item of UploadReceiver::Files.
class UploadFile : public Object {
 public:
  UploadFile(std::shared_ptr<const Request> request, const MultipartPart& part, bool overwrite)
      : request_(std::move(request)), part_(part), overwrite_(overwrite) {}
  // The client's file name (ClientFileName).
  virtual Text filename() const;
  // The file's length in bytes.
  virtual int32_t Size() const;
  // Writes the file to the disk path. A file whose bytes are not the
  // picture type the path's extension says is not written:
  // ScriptError(kUploadNotAPicture). Without overwrite an existing file
  // stays and ScriptError(kFileAlreadyExists) is raised; other failures
  // raise the file layer's errors.
  virtual void saveas(const Text& path);

 private:
  std::shared_ptr<const Request> request_;  // keeps the body the part points into
  MultipartPart part_;
  bool overwrite_;
};

class UploadReceiver : public Object, public PageHooks {
 public:
  void OnStartPage(ScriptingContext& context) override;
  void OnEndPage() override;

  // Whether saveas replaces an existing file (default true).
  virtual void overwritefiles(bool value) { overwrite_ = value; }
  // Accepted as the classic component took it: an empty body is a post
  // without fields either way.
  virtual void ignorenopost(bool value) { ignore_no_post_ = value; }
  // The largest file in bytes; a file over it (every file, for a limit of
  // 0 or less) makes save raise kUploadTooLarge.
  virtual void setmaxSize(int32_t bytes, bool reject);
  // Reads the request body. Raises kUploadBadBody for a body it cannot
  // read, kUploadTooLarge for a file over the limit, 424 without a page.
  virtual void save();
  // The file posted in the field; nullptr when none (or before save).
  virtual std::shared_ptr<UploadFile> Files(const Text& field);

 private:
  std::shared_ptr<Request> request_;
  PostedForm form_;
  bool saved_ = false;
  bool overwrite_ = true;
  bool ignore_no_post_ = false;
  int64_t max_bytes_ = 0x7fffffff;
};

class LyfUploadReceiver : public Object, public PageHooks {
 public:
  void OnStartPage(ScriptingContext& context) override;
  void OnEndPage() override;

  // The largest file in bytes; 0 or less refuses every file.
  virtual void maxsize(int32_t bytes) { max_bytes_ = bytes; }
  // The accepted extensions, joined by "," (letter case ignored); an empty
  // list accepts none.
  virtual void extname(const Text& value) { extensions_ = value; }
  // The value of the non-file field; for a name that no such field has,
  // the client's path of the file field named without its last "_"
  // ("file_name_1" reads the path posted in "file_name1"). Raises
  // kUploadBadBody for a body it cannot read.
  virtual Text Request(const Text& field);
  // Saves the file of the field in the disk folder dir under name:
  // "" when no file was posted, "0" when it is over the limit, "1" when its
  // extension is not accepted or its bytes are not the picture type name
  // says (BeginsAsNamed), else name. Without overwrite an existing
  // file stays and ScriptError(kFileAlreadyExists) is raised.
  virtual Text SaveFile(const Text& field, const Text& dir, bool overwrite, Text& name);
  // The size in bytes of the last saved file.
  virtual int32_t fileSize() const { return file_size_; }

 private:
  const PostedForm& Form();
  std::shared_ptr<host::Request> request_;
  PostedForm form_;
  bool read_ = false;
  int32_t max_bytes_ = 0;
  Text extensions_;
  int32_t file_size_ = 0;
};

// Registers the receivers under their names (see above).
void RegisterUploadComponents();

}  // namespace zelkor::host
