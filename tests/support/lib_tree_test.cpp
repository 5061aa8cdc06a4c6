/*
 * Checks a list of name/value pairs that is filled from delimited text, from a two-column array or
 * by single adds. Most tests load a list, change it and compare the whole content through
 * EntriesOf, so order and spelling count as well as values. Adding, renaming and deleting match
 * names without case, while lookup by name is exact. One cursor inside the list serves movefirst,
 * move, item without a name and key(0), so those calls depend on their order.
 */
#include "support/lib_tree.h"

#include <gtest/gtest.h>

#include "error_of.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/errors.h"

namespace zelkor {
namespace {

using Entries = std::vector<std::pair<Text, Text>>;

// Rows are bounded by count(), so a list whose tree() is Empty is never subscripted and gives an
// empty vector.
Entries EntriesOf(const LIB_Tree& t) {
  Entries out;
  const Variant a = t.tree();
  for (int32_t i = 0; i < t.count(); ++i) out.emplace_back(host::CStr(a(i, 0)), host::CStr(a(i, 1)));
  return out;
}

using test::ErrorOf;

TEST(LIB_Tree, LoadText) {
  // In the first case "A=3" meets "a", so the value becomes 3 while the first spelling and place
  // stay. In the second, "x" has no separator and "=1" has no name, so both are dropped; "k=x=y"
  // splits at its first "=" only.
  const struct {
    const char16_t* text;
    const char16_t* p1;
    const char16_t* p2;
    Entries want;
  } cases[] = {
      {u"a=1;b=2;A=3", u";", u"=", {{u"a", u"3"}, {u"b", u"2"}}},
      {u"x;=1;k=x=y;;", u";", u"=", {{u"k", u"x=y"}}},
      {u"k=", u";", u"=", {{u"k", u""}}},
      {u"a:1$$$b:2", u"$$$", u":", {{u"a", u"1"}, {u"b", u"2"}}},
      {u"", u";", u"=", {}},
  };
  for (const auto& c : cases) {
    LIB_Tree t;
    t.init();
    t.load(Variant(c.text), c.p1, c.p2);
    EXPECT_EQ(EntriesOf(t), c.want) << host::ToUtf8(c.text);
  }
}

TEST(LIB_Tree, LoadOfOtherValuesGivesEmptyList) {
  const Variant values[] = {Variant(), Variant(42), Variant::Null(), Variant(std::make_shared<LIB_Tree>())};
  for (const Variant& v : values) {
    LIB_Tree t;
    // Filled first, so that the zero count below proves that load(v) clears old entries.
    t.load(Variant(u"a=1"));
    t.load(v);
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(host::IsEmpty(t.tree()));
    EXPECT_EQ(t.item(), u"");
    EXPECT_EQ(t.key(), u"");
  }
}

TEST(LIB_Tree, ArrayTakenWholeAndHandedOutAsCopy) {
  // The arguments are upper bounds, so this is two rows by two columns.
  Variant a = Variant::Array2(1, 1);
  a(0, 0) = u"x";
  a(0, 1) = u"1";
  a(1, 0) = u"X";  // taken unchecked: a case twin stays
  a(1, 1) = 2;
  LIB_Tree t;
  t.tree(a);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.item(u"X"), u"2");

  Variant out = t.tree();
  // Neither side may reach the other: this write must not show in the list, and the add below must
  // not lengthen the array.
  out(0, 1) = u"changed";
  t.add(u"y", u"3");
  EXPECT_EQ(t.item(u"x"), u"1");
  EXPECT_EQ(host::UBound(out, 1), 1);
  EXPECT_EQ(host::CStr(a(0, 1)), u"1");

  LIB_Tree u;
  u.load(t.tree());
  EXPECT_EQ(EntriesOf(u), (Entries{{u"x", u"1"}, {u"X", u"2"}, {u"y", u"3"}}));
  u.tree(Variant(u"a=1"));  // not an array: empty
  EXPECT_EQ(u.count(), 0);
}

TEST(LIB_Tree, AddMatchesWithoutCaseItemExactly) {
  LIB_Tree t;
  t.init();
  t.add(u"a", u"1");
  t.add(u"", u"ignored");
  t.add(u"A", u"2");
  t.add(u"b", u"3");
  EXPECT_EQ(EntriesOf(t), (Entries{{u"a", u"2"}, {u"b", u"3"}}));
  // The add of "A" changed the value but kept the stored name "a", so the exact lookup for "A"
  // finds nothing.
  EXPECT_EQ(t.item(u"A"), u"");
  EXPECT_EQ(t.item(u"a"), u"2");
  EXPECT_EQ(t.item(u"missing"), u"");
}

TEST(LIB_Tree, WalkWithCursor) {
  LIB_Tree t;
  t.load(Variant(u"a=1;b=2;c=3"));
  Entries seen;
  t.movefirst(0);
  for (int16_t i = 0; i < t.count(); ++i) {
    seen.emplace_back(t.key(0), t.item());
    t.move(1);
  }
  EXPECT_EQ(seen, EntriesOf(t));
  EXPECT_EQ(t.key(), u"c");  // move on the last entry leaves the cursor there
  t.movefirst(7);            // beyond the last index: unchanged
  EXPECT_EQ(t.key(), u"c");
  t.movefirst(1);
  EXPECT_EQ(t.item(), u"2");
  // Positive numbers are one-based positions, unlike the zero-based movefirst. Zero and negative
  // numbers read the entry at the cursor, here "b".
  EXPECT_EQ(t.key(1), u"a");
  EXPECT_EQ(t.key(3), u"c");
  EXPECT_EQ(t.key(-4), u"b");
}

TEST(LIB_Tree, SubscriptErrors) {
  LIB_Tree t;
  t.load(Variant(u"a=1;b=2"));
  EXPECT_EQ(ErrorOf([&] { t.key(3); }), host::kSubscriptOutOfRange);
  t.movefirst(0);
  t.move(5);  // a step past the end
  EXPECT_EQ(ErrorOf([&] { t.item(); }), host::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorOf([&] { t.key(0); }), host::kSubscriptOutOfRange);
  EXPECT_EQ(t.item(u"b"), u"2");  // lookups by name still work
  t.move(1);                      // cursor past the last entry: no move
  t.movefirst(1);
  EXPECT_EQ(t.item(), u"2");
}

TEST(LIB_Tree, Rename) {
  LIB_Tree t;
  t.load(Variant(u"a=1;b=2"));
  // The old name is found without case, and the entry keeps its place and value.
  t.rename(u"A", u"c");
  EXPECT_EQ(EntriesOf(t), (Entries{{u"c", u"1"}, {u"b", u"2"}}));
  t.rename(u"c", u"B");  // a name that exists in another case
  t.rename(u"c", u"");
  t.rename(u"", u"d");
  t.rename(u"zz", u"d");
  EXPECT_EQ(EntriesOf(t), (Entries{{u"c", u"1"}, {u"b", u"2"}}));
}

TEST(LIB_Tree, Del) {
  // An array is used because loading "a" and "A" from text would merge them into one entry.
  Variant a = Variant::Array2(2, 1);
  const char16_t* names[] = {u"a", u"b", u"A"};
  for (int i = 0; i < 3; ++i) {
    a(i, 0) = names[i];
    a(i, 1) = Text(1, char16_t(u'1' + i));
  }
  LIB_Tree t;
  t.load(a);
  t.movefirst(2);
  t.del(u"a");  // every case twin goes
  EXPECT_EQ(EntriesOf(t), (Entries{{u"b", u"2"}}));
  t.del(u"zz");
  t.del(u"");
  EXPECT_EQ(t.count(), 1);
  t.del(u"B");
  EXPECT_EQ(t.count(), 0);
  // Deleting the last entry leaves tree() Empty, and the add that follows has to start again from
  // that state.
  EXPECT_TRUE(host::IsEmpty(t.tree()));
  t.add(u"n", u"v");
  EXPECT_EQ(EntriesOf(t), (Entries{{u"n", u"v"}}));
}

}  // namespace
}  // namespace zelkor
