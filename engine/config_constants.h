// Constants of the configuration file and of cfg_common shared by the
// engine's units.
#pragma once

#include <cstdint>

namespace zelkor::config {

// Main section of the configuration file: the numbered settings "00".."99".
inline constexpr char16_t kMainSection[] = u"Zelkor_CMS";
// The [Database] type that selects an Access database (an SQLite file here);
// every reading of that key compares with this word.
inline constexpr char16_t kAccessKind[] = u"access";
// cfg_common has 150 slots; page slot web(n) is slot n + 99.
inline constexpr int32_t kSlots = 150;
inline constexpr int32_t kPageSlot0 = 99;

}  // namespace zelkor::config
