// The library's public classes, created by name as "Zelkor_CMS_3." and the
// class name through the page host's server object.
#pragma once

#include <memory>

#include "host/web_objects.h"

namespace zelkor {

// Registers every public class with the host's object registry. Safe to
// call more than once.
void RegisterLibraryClasses();

// Creates a library object through the page's server object, so that the
// host runs its page hooks (OnStartPage now, OnEndPage at page end).
template <typename T>
std::shared_ptr<T> CreatePageObject(host::ScriptingContext& ctx, TextView name) {
  return std::dynamic_pointer_cast<T>(ctx.Server()->CreateObject(name));
}

}  // namespace zelkor
