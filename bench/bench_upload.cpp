// Uploads: the multipart/form-data parser over a 50 MB body (one file part
// of random bytes) beside memcpy of the same bytes; and a 4000 x 3000 JPEG
// made 400 pixels wide by LIB_Upload::zoom_resize beside vipsthumbnail and
// ImageMagick's convert -thumbnail on the same file, size and quality (the
// tools are timed per run, their start-up included).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "components/lib_upload.h"
#include "engine/library.h"
#include "host/files.h"
#include "host/multipart.h"
#include "host/page_host.h"
#include "host/picture_components.h"

namespace zelkor {
namespace {

// 50 x 1,048,576 = 52,428,800 bytes, a multiple of 8, so the fill loop in Body leaves no unfilled
// tail.
constexpr size_t kBodyBytes = 50u << 20;
// The delimiter lines in Body are this boundary with two more dashes in front, so the four dashes
// here become six there. Change both together.
constexpr const char* kType = "multipart/form-data; boundary=----WebKitFormBoundaryBench0123";

// Built once, before either timing loop starts, and shared by the parser and memcpy benchmarks.
// The fixed seed gives the same bytes in each run.
const std::string& Body() {
  static const std::string body = [] {
    std::string data(kBodyBytes, '\0');
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
      const uint64_t r = random();
      std::memcpy(&data[i], &r, 8);
    }
    // The empty line ends the part's headers. The line break before the closing delimiter belongs
    // to the delimiter and not to the data, which is why the parsed part must measure exactly
    // kBodyBytes.
    return "------WebKitFormBoundaryBench0123\r\nContent-Disposition: form-data; name=\"file_name1\"; "
           "filename=\"big.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
           data + "\r\n------WebKitFormBoundaryBench0123--\r\n";
  }();
  return body;
}

void BM_ParseMultipart50MB(benchmark::State& state) {
  const std::string& body = Body();
  // The same vector goes into every iteration, and the check after the loop still expects one
  // part, so ParseMultipart has to replace the old contents, not append to them.
  std::vector<host::MultipartPart> parts;
  for (auto _ : state) {
    host::ParseMultipart(kType, body, parts);
    benchmark::DoNotOptimize(parts.data());
  }
  if (parts.size() != 1 || parts[0].data.size() != kBodyBytes) state.SkipWithError("parse failed");
  // Counts the whole body with its part headers, as the memcpy benchmark does, so the two
  // throughput figures have the same base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_Memcpy50MB(benchmark::State& state) {
  const std::string& body = Body();
  // Allocated and zero-filled before the loop, so the first touch of the memory is not timed.
  std::string copy(body.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), body.data(), body.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

// A site folder holding upload/big.jpg: 4000 x 3000, a gradient with noise,
// JPEG quality 90. Made once per run.
struct Site {
  // Writes an uncompressed BMP by hand, then lets SourcePicture load it and save it at full size
  // as the JPEG that the resize benchmarks read.
  Site() {
    char tmpl[] = "/tmp/zelkor-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/upload");
    // The folder is registered before the host's file functions get paths inside it; the
    // destructor takes the registration back before it deletes the folder.
    host::AddDiskRoot(host::FromUtf8(root));
    // BMP rows are padded to a multiple of 4 bytes. Here a row is 12,000 bytes and needs no
    // padding; another width might.
    const int w = 4000, h = 3000, row = w * 3;
    std::string bmp(54 + static_cast<size_t>(row) * h, '\0');
    // Copies the value in the machine's own byte order, which matches the BMP fields only on a
    // little-endian machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. With
    // 36,000,000 pixel bytes the file size is 36,000,054.
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    // One plane and 24 bits a pixel. Both are 16-bit fields whose high byte is already zero.
    bmp[26] = 1;
    bmp[28] = 24;
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t at = 54 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
        // Noise runs from 0 to 31 and the gradients reach at most 199, so the sum stays at or
        // below 230 and never wraps within its byte. One noise value serves all three channels of
        // a pixel.
        const int noise = static_cast<int>(random() % 32);
        bmp[at] = static_cast<char>((x * 200 / w + noise) & 0xFF);
        bmp[at + 1] = static_cast<char>((y * 200 / h + noise) & 0xFF);
        bmp[at + 2] = static_cast<char>(((x + y) * 100 / (w + h) + noise) & 0xFF);
      }
    }
    const Text source = host::FromUtf8(root + "/upload/big.bmp");
    host::WriteFileBytes(source, bmp);
    host::SourcePicture picture;
    picture.Load(source);
    picture.WriteScaled(host::FromUtf8(Jpeg()), w, h, 90);
    host::DeleteFile(source);
  }
  ~Site() {
    host::RemoveDiskRoot(host::FromUtf8(root));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string Jpeg() const { return root + "/upload/big.jpg"; }
  std::string Out(const char* name) const { return root + "/upload/" + name; }
  std::string root;
};

Site& TheSite() {
  static Site site;
  return site;
}

// The argument is the module_pic value and picks the picture component. Each iteration is a full
// page request, so creating the page object and setting its properties count in the time.
void BM_ZoomResize(benchmark::State& state) {
  Site& site = TheSite();
  RegisterLibraryClasses();
  host::PageHost host({.physical_root = host::FromUtf8(site.root), .extra_roots = {}});
  bool written = true;
  const int module = static_cast<int>(state.range(0));
  host.AddPage(u"/zoom.asp", [&](host::ScriptingContext& ctx) {
    auto up = CreatePageObject<LIB_Upload>(ctx, u"Zelkor_CMS_3.LIB_Upload");
    up->module_pic(host::NumText(module));
    up->zoom_filename1(u"/upload/big.jpg");
    up->zoom_filename2(u"/upload/ours.jpg");
    up->zoom_mode(Variant(int32_t{1}));
    up->zoom_width(400);
    up->zoom_quality(Variant(int32_t{90}));
    up->zoom_resize();
    // One failed resize keeps the flag false for good, so the single check after the loop covers
    // every request.
    written = written && up->zoom_true();
  });
  host::Visitor visitor(host);
  for (auto _ : state) visitor.Get("/zoom.asp");
  if (!written) state.SkipWithError("zoom_resize wrote nothing");
  state.SetLabel(module == 1 ? "Persits.Jpeg" : "wsImage.Resize (writes a half-size copy first)");
}

// The shell's own lookup answers through its exit code, 0 when the tool is found; its output is
// thrown away.
bool OnPath(const std::string& tool) {
  return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each iteration starts a shell that runs the command. The first failure ends the loop, since
// later timings would mean nothing.
void RunTool(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
}

void BM_Vipsthumbnail(benchmark::State& state) {
  Site& site = TheSite();
  if (!OnPath("vipsthumbnail")) {
    state.SkipWithError("vipsthumbnail is not installed (make bench installs libvips-tools)");
    return;
  }
  // The output name is quoted because the shell would otherwise read the bracketed quality option
  // as a file pattern. Fitting 4000 x 3000 into a 400-pixel square gives 400 x 300.
  RunTool(state, "vipsthumbnail '" + site.Jpeg() + "' -s 400 -o '" + site.Out("vips.jpg") + "[Q=90]'");
}

void BM_ConvertThumbnail(benchmark::State& state) {
  Site& site = TheSite();
  // The version-specific name is tried first; the label then shows which of the two ran.
  const std::string tool = OnPath("convert-im6.q16") ? "convert-im6.q16" : OnPath("convert") ? "convert" : "";
  if (tool.empty()) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  state.SetLabel(tool);
  // "400x" fixes the width alone and the height follows the proportions, here 300.
  RunTool(state, tool + " '" + site.Jpeg() + "' -thumbnail 400x -quality 90 '" + site.Out("im.jpg") + "'");
}

BENCHMARK(BM_ParseMultipart50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomResize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is needed because the work happens in a child process, which this process's CPU
// time does not include.
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelkor

BENCHMARK_MAIN();
