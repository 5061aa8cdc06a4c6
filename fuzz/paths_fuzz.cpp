// Request paths and virtual path mapping under a scratch site root: a mapped
// path never lies outside the root. The input's first line is the script's
// folder, the rest the path (raw, as a request sends it); "@ROOT@" in either
// stands for the root's disk path.
#include "fuzz_support.h"
#include "host/errors.h"
#include "host/files.h"
#include "host/page_host.h"
#include "host/web_objects.h"

using namespace zelkor;

namespace {

const fuzz::ScratchDir& Root() {
  static const fuzz::ScratchDir root;
  return root;
}

Text WithRoot(Text t) { return host::Replace(t, u"@ROOT@", Root().path()); }

bool Inside(TextView p, TextView root) {
  return p == root || (p.size() > root.size() && p.substr(0, root.size()) == root && p[root.size()] == u'/');
}

void CheckMapped(TextView script_dir, TextView path) {
  const Text& root = Root().path();
  Text mapped;
  try {
    mapped = host::MapVirtualPath(root, script_dir, path);
  } catch (const host::ScriptError&) {
    return;
  }
  const Text normal = host::NormalizePath(mapped);
  FUZZ_CHECK(Inside(normal, root), host::ToUtf8(u"escaped the root: " + Text(path) + u" -> " + mapped));
  // A mapped path is a disk path (NUL aside): mapped again, it stays.
  if (mapped.find(u'\0') == Text::npos) {
    FUZZ_CHECK(host::IsDiskPath(mapped), host::ToUtf8(mapped));
    FUZZ_CHECK(host::MapVirtualPath(root, script_dir, mapped) == mapped, host::ToUtf8(mapped));
  }
  host::Server server(nullptr, root, Text(script_dir));
  FUZZ_CHECK(server.MapPath(path) == mapped, "Server::MapPath maps as MapVirtualPath");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(fuzz::Bytes(data, size), 2);
  const Text script_dir = WithRoot(host::FromUtf8(f[0]));
  const std::string raw_path(f[1]);

  const Text decoded = WithRoot(host::DecodeRequestPath(raw_path));
  const Text plain = WithRoot(host::FromUtf8(raw_path));
  for (const Text& p : {decoded, plain}) {
    const Text n = host::NormalizePath(p);
    FUZZ_CHECK(host::NormalizePath(n) == n, "NormalizePath is stable");
    FUZZ_CHECK(n.find(u'\\') == Text::npos, "no backslash after NormalizePath");
    FUZZ_CHECK(n.find(u"//") == Text::npos, "no doubled slash after NormalizePath");
    CheckMapped(script_dir, p);
    CheckMapped(u"/", p);
  }
  return 0;
}
