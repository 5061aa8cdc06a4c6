// The example site's pages: the page functions the page host serves for the
// site in examples/site, keyed by their virtual script paths.
//
//   host::PageHost site({.physical_root = u"examples/site"});
//   examples::RegisterPages(site);
//   host::Visitor(site).Get("/index.asp");
#pragma once

#include "host/page_host.h"

namespace zelkor::examples {

// Registers every page of the example site with the host, and the library's
// classes for creation by name.
void RegisterPages(host::PageHost& site);

}  // namespace zelkor::examples
