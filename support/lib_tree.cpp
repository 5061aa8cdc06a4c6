/*
 * Keeps an ordered list of names and values in a two-column Variant array, the name in column 0
 * and the value in column 1. last_ is the highest row in use, -1 for an empty list, and has to
 * change together with tree_. cursor_ marks the row that item reads for an empty name and key for
 * a number below 1. Lookups made to change the list ignore letter case, while item wants the exact
 * name.
 */
#include "support/lib_tree.h"

#include <utility>
#include <vector>

#include "host/errors.h"

namespace zelkor {

using host::ScriptError;

void LIB_Tree::init() {
  tree_ = Variant();
  last_ = -1;
  cursor_ = 0;
}

void LIB_Tree::finish() {}

void LIB_Tree::take(const Variant& value) {
  const int32_t ub = value.ubound(1);
  // count must stay a 16-bit number.
  if (ub >= INT16_MAX) throw ScriptError(host::kOverflow);
  // An array without rows leaves the empty list that the callers have just set up with init.
  if (ub < 0) return;
  tree_ = value;
  last_ = static_cast<int16_t>(ub);
}

void LIB_Tree::load(const Variant& strtree, const Text& strp1, const Text& strp2) {
  init();
  if (strtree.is_array()) {
    take(strtree);
    return;
  }
  if (!strtree.is_text()) return;
  for (const Text& part : host::Split(strtree.text(), strp1)) {
    const int32_t at = host::InStr(part, strp2);
    if (at <= 0 || strp2.empty()) continue;
    const Text name = host::Left(part, at - 1);
    if (name.empty()) continue;
    // Going through add means that a repeated name replaces the earlier value: a=1;A=2 split at
    // ";" and "=" leaves one entry, named a, with the value 2.
    add(name, host::Mid(part, at + 1));
  }
}

void LIB_Tree::tree(const Variant& value) {
  init();
  if (value.is_array()) take(value);
}

Variant LIB_Tree::tree() const {
  if (last_ < 0) return Variant();
  return tree_;
}

int16_t LIB_Tree::count() const { return static_cast<int16_t>(last_ + 1); }

Text LIB_Tree::name_at(int32_t entry) const { return host::CStr(tree_(entry, 0)); }

int32_t LIB_Tree::find_no_case(const Text& name) const {
  for (int32_t i = 0; i <= last_; ++i) {
    const Variant& entry = tree_(i, 0);
    // An entry that already is text is compared in place; others are converted first, since an
    // array taken over whole may hold names of other types.
    if (entry.is_text() ? host::EqualsNoCase(entry.text(), name) : host::EqualsNoCase(name_at(i), name)) return i;
  }
  return -1;
}

void LIB_Tree::add(const Text& strname, const Text& strvalue) {
  if (strname.empty()) return;
  const int32_t at = find_no_case(strname);
  if (at >= 0) {
    tree_(at, 1) = strvalue;
    return;
  }
  // The highest row allowed is 32766, which makes count 32767, the top of its type.
  if (last_ >= INT16_MAX - 1) throw ScriptError(host::kOverflow);
  const int32_t n = last_ + 1;
  // The old entries move over; a tree handed out keeps its own copy.
  Variant grown = Variant::Array2(n, 1);
  for (int32_t i = 0; i < n; ++i) {
    grown(i, 0) = std::move(tree_(i, 0));
    grown(i, 1) = std::move(tree_(i, 1));
  }
  grown(n, 0) = strname;
  grown(n, 1) = strvalue;
  tree_ = std::move(grown);
  last_ = static_cast<int16_t>(n);
}

Text LIB_Tree::item(const Text& strname) const {
  if (last_ < 0) return Text();
  if (strname.empty()) return host::CStr(tree_(cursor_, 1));
  for (int32_t i = 0; i <= last_; ++i) {
    const Variant& entry = tree_(i, 0);
    if (entry.is_text() ? entry.text() == strname : name_at(i) == strname) return host::CStr(tree_(i, 1));
  }
  return Text();
}

void LIB_Tree::movefirst(uint8_t strnum) {
  // Rows count from 0 here, and a number past the last row leaves the cursor where it was.
  if (last_ >= 0 && strnum <= last_) cursor_ = strnum;
}

void LIB_Tree::move(uint8_t strnum) {
  // Once the cursor has reached the last row, further moves do nothing.
  if (last_ < 0 || cursor_ >= last_) return;
  const int32_t next = cursor_ + strnum;
  if (next > INT16_MAX) throw ScriptError(host::kOverflow);
  cursor_ = static_cast<int16_t>(next);
}

Text LIB_Tree::key(int16_t strnum) const {
  if (last_ < 0) return Text();
  // Positive numbers count from 1, so key(1) names row 0; a number above count raises an error.
  if (strnum <= 0) return name_at(cursor_);
  if (strnum > last_ + 1) throw ScriptError(host::kSubscriptOutOfRange);
  return name_at(strnum - 1);
}

void LIB_Tree::rename(const Text& strname, const Text& strrename) {
  if (strname.empty() || strrename.empty() || last_ < 0) return;
  // The new name must be free in any letter case. An entry matches itself here, so renaming type
  // to Type changes nothing.
  if (find_no_case(strrename) >= 0) return;
  const int32_t at = find_no_case(strname);
  if (at >= 0) tree_(at, 0) = strrename;
}

void LIB_Tree::del(const Text& strname) {
  if (strname.empty() || last_ < 0) return;
  std::vector<int32_t> kept;
  for (int32_t i = 0; i <= last_; ++i) {
    // Drops every match and not just the first, because an array taken over whole is not checked
    // for duplicate names.
    if (!host::EqualsNoCase(name_at(i), strname)) kept.push_back(i);
  }
  // Nothing matched, so the array is left as it is and not rebuilt.
  if (static_cast<int32_t>(kept.size()) == last_ + 1) return;
  if (kept.empty()) {
    tree_ = Variant();
    last_ = -1;
    return;
  }
  const int32_t n = static_cast<int32_t>(kept.size());
  Variant shrunk = Variant::Array2(n - 1, 1);
  for (int32_t i = 0; i < n; ++i) {
    shrunk(i, 0) = tree_(kept[i], 0);
    shrunk(i, 1) = tree_(kept[i], 1);
  }
  tree_ = std::move(shrunk);
  last_ = static_cast<int16_t>(n - 1);
}

void LIB_Tree::OnStartPage(host::ScriptingContext& context) {
  init();
}

void LIB_Tree::OnEndPage() {
  finish();
}

}  // namespace zelkor
