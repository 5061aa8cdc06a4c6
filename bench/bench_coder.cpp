// LIB_Coder::md5 and Base64Encode over 1 MB texts, beside OpenSSL's MD5 of
// the same code-page bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "host/codepage.h"
#include "support/lib_coder.h"

namespace zelkor {
namespace {

// Times three jobs on the same two texts, which the benchmark argument picks through TextOf: 0 for
// one-byte characters, 1 for double-byte ones. Each text is built once, on first use and ahead of
// the timed loop, so building it is never measured. The two MD5 runs can be compared by bytes per
// second, and the OpenSSL run also compares both digests on the ASCII text.
constexpr size_t kBytes = 1 << 20;

// 1 MB in the code page: one-byte characters, or double-byte ones.
const Text& AsciiText() {
  static const Text t = [] {
    Text s;
    const TextView line = u"The quick brown fox jumps over the lazy dog 0123456789.\r\n";
    while (s.size() < kBytes) s.append(line);
    // The loop overshoots because 57-character lines don't divide the size: 18,397 lines give
    // 1,048,629 characters, and the last 53 are cut.
    s.resize(kBytes);
    return s;
  }();
  return t;
}

const Text& DoubleByteText() {
  static const Text t = [] {
    Text s;
    const TextView line = u"中文内容管理系统的测试文本北京上海广州";
    while (s.size() < kBytes / 2) s.append(line);
    // Each of these characters takes two bytes in the code page, so 524,288 of them make the same
    // 1,048,576 bytes.
    s.resize(kBytes / 2);
    return s;
  }();
  return t;
}

const Text& TextOf(int which) { return which == 0 ? AsciiText() : DoubleByteText(); }

std::string Hex(const unsigned char* d, unsigned n) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    // The high four bits come first: 0xaf gives 'a' (10), then 'f' (15).
    s.push_back(kHex[d[i] >> 4]);
    s.push_back(kHex[d[i] & 15]);
  }
  return s;
}

void BM_LibCoderMd5(benchmark::State& state) {
  const Variant v(TextOf(static_cast<int>(state.range(0))));
  LIB_Coder coder;
  for (auto _ : state) benchmark::DoNotOptimize(coder.md5(v));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  state.SetLabel(state.range(0) == 0 ? "ascii" : "double-byte");
}

void BM_OpenSslMd5(benchmark::State& state) {
  // Converted before the loop, so the OpenSSL time holds no code-page conversion.
  const std::string bytes = host::ToAnsi(TextOf(static_cast<int>(state.range(0))));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  // For one-byte characters our digest is the standard one.
  if (state.range(0) == 0 && host::ToAnsi(host::CStr(LIB_Coder().md5(AsciiText()))) != Hex(digest, n)) {
    state.SkipWithError("LIB_Coder::md5 differs from OpenSSL on ASCII text");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.SetLabel(state.range(0) == 0 ? "ascii" : "double-byte");
}

void BM_LibCoderBase64Encode(benchmark::State& state) {
  const Text& t = TextOf(static_cast<int>(state.range(0)));
  LIB_Coder coder;
  for (auto _ : state) benchmark::DoNotOptimize(coder.Base64Encode(t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
  state.SetLabel(state.range(0) == 0 ? "ascii" : "double-byte");
}

BENCHMARK(BM_LibCoderMd5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibCoderBase64Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelkor

BENCHMARK_MAIN();
