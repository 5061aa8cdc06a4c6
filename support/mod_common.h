// MOD_Common: the library's shared private routines (text replacement, flag
// filling, a value from a delimited list, URL-style encoding). Pages do not
// see them; every class of the library may call them.
//
//   MOD_Common::tag_replace(u"page {$page} of {$pages}", u"page", 3);
//                                            // "page 3 of {$pages}"
//   MOD_Common::list_value(u"a=1&B=2&b=3", u"b", u"&", u"=");   // "2"
#pragma once

#include "host/text.h"
#include "host/variant.h"

namespace zelkor::MOD_Common {

// Every occurrence of strfind in the text form of strer, compared exactly,
// replaced left to right without overlap. An empty text or an empty strfind
// gives "". Invalid use of Null (94) for a Null strer.
Text text_replace(const Variant& strer, const Text& strfind, const Text& strreplace);

// Fills the flag "{$" strname "}" of strer with the text form of strvalue.
Text tag_replace(const Text& strer, const Text& strname, const Variant& strvalue);

// The value of the first item of strlist (split at strp1) that begins with
// strkey followed by strp2, the key compared without regard to case; the
// rest of the item as written. "" when the key or the list is empty or no
// item matches.
Text list_value(const Text& strlist, const Text& strkey, const Text& strp1, const Text& strp2);

// The URL-style coding of LIB_Coder::EnCode.
Text url_encode(const Text& strer);

// The whole-number test of the page object and the upload receiver: True
// when strvar is numeric and its text form holds only "-" and digits; with
// strt 1 its whole part must also lie in -2147483646..2147483647.
bool is_whole(const Variant& strvar, uint8_t strt = 1);

// An append-only comma list: every non-empty part of the comma list stradd
// appended to strlist with ","; nothing is ever removed. An empty stradd
// gives strlist.
Text list_append(const Text& strlist, const Text& stradd);

}  // namespace zelkor::MOD_Common
