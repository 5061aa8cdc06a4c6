// Reads an exchange message from arbitrary bytes posted to an exchange
// page: parsing, the document type and signature checks, the configure
// entries and the items, then an answer built from what was read.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "components/lib_wsap.h"
#include "host/errors.h"
#include "host/files.h"
#include "host/text.h"
#include "host/web_objects.h"

namespace {

using namespace zelkor;

// A site folder whose configuration signs with a secret and reads unsigned
// messages from 127.0.0.1, so that both paths are reached.
const Text& SiteRoot() {
  static const Text root = [] {
    char tmpl[] = "/tmp/zelkor-exchange-fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    const std::string base = dir != nullptr ? dir : "/tmp";
    mkdir((base + "/common").c_str(), 0700);
    std::ofstream(base + "/common/Zelkor_CMS_common.ini")
        << "[Exchange]\r\nsecret=fuzz\r\nwindow=300\r\nunsigned_peers=127.0.0.1\r\n";
    const Text t = host::FromUtf8(base);
    host::AddDiskRoot(t);
    return t;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::Request::Data d;
  d.method = u"POST";
  d.path = u"/interface/wsap.asp";
  d.body.assign(reinterpret_cast<const char*>(data), size);
  d.server_variables.Add(u"REMOTE_ADDR", u"127.0.0.1");
  d.server_variables.Add(u"SERVER_NAME", u"localhost");
  d.server_variables.Add(u"SERVER_PORT", u"80");
  d.server_variables.Add(u"HTTPS", u"off");
  d.server_variables.Add(u"URL", u"/interface/wsap.asp");
  auto request = std::make_shared<host::Request>(std::move(d));
  auto response = std::make_shared<host::Response>(request.get());
  auto ctx = std::make_shared<host::ScriptingContext>(request, response, nullptr, nullptr,
                                                      std::make_shared<host::Application>());
  ctx->AttachServer(std::make_shared<host::Server>(ctx.get(), SiteRoot(), u"/interface/"));
  LIB_WSAP w;
  try {
    w.OnStartPage(*ctx);
    w.key(u"k");
    w.LoadRequest();
    const host::Variant tree = w.RequestTree();
    const int32_t n = host::IsArray(tree) ? host::UBound(tree) + 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
      const Text name = host::CStr(tree(i, 0));
      w.RevertAdd(name, w.RequestData(name), u"1");
    }
    w.RequestURL();
    w.Request(u"id");
    w.RevertData();
  } catch (const host::ScriptError&) {
    // A page sees these as errors; they are no fault of the reader.
  }
  w.OnEndPage();
  return 0;
}
