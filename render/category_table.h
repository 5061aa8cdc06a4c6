// The columns of a category table (class_table) and the reading of its
// cells, shared by the category store and the category labels.
#pragma once

#include <cstdint>

#include "host/variant.h"

namespace zelkor::render {

// Column positions of a category table.
constexpr int32_t kGroup = 0;
constexpr int32_t kId = 1;
constexpr int32_t kName = 2;
constexpr int32_t kStar = 3;

// A cell read as a whole number (halves to even); 0 when it is none or
// lies outside 32 bits.
int32_t WholeOf(const host::Variant& cell);

}  // namespace zelkor::render
