// The table of flag-expression names: for a name and an argument count, the
// page-object member that a flag expression "{$=name(args)$}" calls.
//
// Names are grouped by argument count: none, three, four and every other
// count (one, two, five or more); a name may stand in several groups, each
// entry with its own call, and is matched exactly. Each unit that offers
// names keeps one registration list, and flag_names.cpp gathers the lists
// into the one table. A unit's list looks like this:
//
//   const std::vector<flag_names::Entry>& RenderFlagNames() {
//     using namespace flag_names;
//     static const std::vector<Entry> names = {
//         {u"label_flag", Group::kOther,
//          [](CMS_Main& cms, const Args& a) { return cms.label_flag(Arg(a, 0), Arg(a, 1)); }},
//     };
//     return names;
//   }
//
// and its function is declared below and added to the lists in
// flag_names.cpp. Conversions of numeric parameters go through ByteArg and
// LongArg, which fail as the script runtime did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/text.h"

namespace zelkor {

class CMS_Main;

namespace flag_names {

// The arguments of an expression as the evaluator split them.
using Args = std::vector<Text>;
// A member call: the result as text. Errors are ScriptError; the evaluator
// turns them into the expression's error text.
using Call = Text (*)(CMS_Main& cms, const Args& args);

enum class Group : uint8_t { kNone, kThree, kFour, kOther };

// The group of an argument count: 0, 3, 4, anything else.
Group GroupOf(size_t count);

struct Entry {
  const char16_t* name;
  Group group;
  Call call;
};

// The call offered for name under the group of count; nullptr when the
// group has no such name. The table is built on first use; a name given
// twice in one group is a programming error (std::logic_error).
Call Find(TextView name, size_t count);

// Argument i; Subscript out of range (9) when the expression has fewer.
const Text& Arg(const Args& args, size_t i);
// Argument i as a Byte or a 32-bit whole number: Type mismatch (13) for a
// text that is no number, Overflow (6) out of range.
uint8_t ByteArg(const Args& args, size_t i);
int32_t LongArg(const Args& args, size_t i);

// True for a configuration key (as `common` takes it) that holds a password
// or a key; flag expressions read those as "".
bool IsSecretSetting(const CMS_Main& cms, const Text& strkey);

// The registration lists of the units.
const std::vector<Entry>& EngineFlagNames();  // engine/flag_names.cpp
const std::vector<Entry>& RenderFlagNames();  // engine/flag_names.cpp: the presentation members
const std::vector<Entry>& AdminFlagNames();   // engine/flag_names.cpp: the administration members

}  // namespace flag_names
}  // namespace zelkor
