/*
 * Fills the host's class registry with factories, so that a page can create a library object by a
 * name such as "Zelkor_CMS_3.LIB_INI". A factory makes a fresh shared object whenever the host
 * runs it. The whole list sits behind one once-flag, which lets several start-up paths call in
 * without registering anything twice.
 */
#include "engine/library.h"

#include <mutex>

#include "components/lib_error.h"
#include "components/lib_rndnum.h"
#include "components/lib_search.h"
#include "components/lib_sendmail.h"
#include "components/lib_upload.h"
#include "components/lib_wsap.h"
#include "engine/cms_main.h"
#include "host/mail_message.h"
#include "host/picture_components.h"
#include "host/upload_components.h"
#include "support/cms.h"
#include "support/lib_coder.h"
#include "support/lib_file.h"
#include "support/lib_ini.h"
#include "support/lib_pagecute.h"
#include "support/lib_tree.h"
#include "support/lib_xcml.h"
#include "support/lib_xml.h"

namespace zelkor {

namespace {

template <typename T>
void Register(const char16_t* class_name) {
  host::RegisterClass(Text(u"Zelkor_CMS_3.") + class_name, [] { return std::make_shared<T>(); });
}

}  // namespace

void RegisterLibraryClasses() {
  static std::once_flag once;
  // A thread that arrives while the list is running waits for it to end, so none goes on with a
  // half-filled registry. If a registration throws, the flag stays unset and the next call runs
  // the list from the start.
  std::call_once(once, [] {
    Register<CMS>(u"CMS");
    Register<CMS_Main>(u"CMS_Main");
    Register<LIB_FILE>(u"LIB_FILE");
    Register<LIB_INI>(u"LIB_INI");
    Register<LIB_XML>(u"LIB_XML");
    Register<LIB_Pagecute>(u"LIB_Pagecute");
    Register<LIB_Tree>(u"LIB_Tree");
    Register<LIB_XCML>(u"LIB_XCML");
    Register<LIB_Coder>(u"LIB_Coder");
    Register<LIB_Search>(u"LIB_Search");
    Register<LIB_Rndnum>(u"LIB_Rndnum");
    Register<LIB_Sendmail>(u"LIB_Sendmail");
    Register<LIB_WSAP>(u"LIB_WSAP");
    host::RegisterMailComponent();
    Register<LIB_Error>(u"LIB_Error");
    Register<LIB_Upload>(u"LIB_Upload");
    // The outside components that LIB_Upload creates by name.
    host::RegisterUploadComponents();
    host::RegisterPictureComponents();
  });
}

}  // namespace zelkor
