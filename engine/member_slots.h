// Slots of the member array user_info that the engine reads and writes.
#pragma once

#include <cstdint>

namespace zelkor::member_slot {

// Gives readers and writers of the member array one shared set of indexes. The numbering has gaps,
// so a slot can't be derived from its neighbour. Zelkor_CMS_Load_Online reads slots 0 to 2 by bare
// number and must change along with them.
inline constexpr uint8_t kId = 0;
inline constexpr uint8_t kName = 1;
inline constexpr uint8_t kGroup = 2;
inline constexpr uint8_t kGrade = 3;
inline constexpr uint8_t kFlags = 10;
inline constexpr uint8_t kEmoney = 11;
inline constexpr uint8_t kMoney = 12;
inline constexpr uint8_t kIntegral = 13;
inline constexpr uint8_t kExp = 14;
inline constexpr uint8_t kStrength = 15;
inline constexpr uint8_t kRank = 21;
inline constexpr uint8_t kOnlines = 22;
inline constexpr uint8_t kOnline = 23;
inline constexpr uint8_t kTimed = 26;
inline constexpr uint8_t kTimedEnded = 27;
inline constexpr uint8_t kTimedDay = 28;
inline constexpr uint8_t kLastTime = 29;
inline constexpr uint8_t kPhoto = 32;

}  // namespace zelkor::member_slot
