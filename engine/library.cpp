#include "engine/library.h"

#include <mutex>

#include "engine/cms_main.h"

namespace zelkor {

namespace {

template <typename T>
void Register(const char16_t* class_name) {
  host::RegisterClass(Text(u"Zelkor_CMS_3.") + class_name, [] { return std::make_shared<T>(); });
}

}  // namespace

void RegisterLibraryClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    Register<CMS_Main>(u"CMS_Main");
  });
}

}  // namespace zelkor
