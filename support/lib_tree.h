// LIB_Tree: an ordered list of name/value texts with a cursor.
//
// The list is held as a tree_array: a two-dimensional Variant array indexed
// (entry, k), k 0 the name and k 1 the value, in insertion order. Classes
// hand such lists to each other as the bare array (`tree`).
//
//   LIB_Tree t;
//   t.load(Variant(u"a=1;b=2;A=3"));   // a=3, b=2
//   t.item(u"a");                      // "3"; item(u"A") gives "" (exact)
//   t.movefirst(0);
//   for (int16_t i = 0; i < t.count(); ++i, t.move(1)) use(t.key(0), t.item());
//
// Names are kept unique without regard to case by `add`; an array handed
// over whole (`load`, `tree`) is taken as it is.
#pragma once

#include <cstdint>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_Tree : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  // Empties the list: no entries, cursor 0.
  void init();
  // Does nothing; kept for the page lifecycle.
  void finish();

  // Replaces the list. An array becomes the list whole (its first dimension
  // gives the entries). A text is split at strp1 into parts of name, strp2
  // and value, each added with `add`; parts without strp2 or with an empty
  // name are skipped. Any other value leaves the list empty.
  void load(const Variant& strtree = Variant(Text()), const Text& strp1 = u";", const Text& strp2 = u"=");

  // Write: empties the list; an array becomes the list whole.
  void tree(const Variant& value);
  // Read: a copy of the array, or Empty when the list has no entries.
  Variant tree() const;

  // Number of entries.
  int16_t count() const;

  // Gives the first entry whose name equals strname without regard to case
  // the value strvalue; otherwise appends (strname, strvalue). An empty name
  // does nothing.
  void add(const Text& strname, const Text& strvalue);

  // The value of the first entry named exactly strname, "" when none is or
  // the list is empty. An empty strname reads the entry at the cursor;
  // Subscript out of range (9) when the cursor stands past the last entry.
  Text item(const Text& strname = Text()) const;

  // Puts the cursor on entry strnum when the list has it; otherwise nothing.
  void movefirst(uint8_t strnum = 0);
  // Advances the cursor by strnum while it stands before the last entry.
  void move(uint8_t strnum = 1);

  // The name at the cursor (strnum <= 0) or of entry strnum counted from 1;
  // "" for an empty list. Subscript out of range (9) for a cursor past the
  // last entry or a number beyond `count`.
  Text key(int16_t strnum = 0) const;

  // Gives the first entry named strname (without case) the name strrename,
  // unless an entry named strrename exists already or a name is empty.
  void rename(const Text& strname, const Text& strrename);

  // Removes every entry named strname without regard to case. The cursor
  // is not moved.
  void del(const Text& strname);

 private:
  Text name_at(int32_t entry) const;
  int32_t find_no_case(const Text& name) const;
  void take(const Variant& value);

  Variant tree_;
  int16_t last_ = -1;
  int16_t cursor_ = 0;
};

}  // namespace zelkor
