// Category labels over the example site's article categories (groups 1 and
// 4: 1 > 2, 3 and 4 > 5 > 6), with small class templates of the tests.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "render/label_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

using test::NoBreaks;

// The link a category shows.
Text L(int id, const char16_t* name) {
  // The link carries the category's own id, which lets a case tell it apart from the group number
  // that the templates print beside it.
  return u"<a href=\"/article/list.asp?classid=" + host::NumText(id) + u"\">" + Text(name) + u"</a>";
}

class LabelClassTest : public test::SiteTest {
 protected:
  LabelClassTest() {
    // A row is found by mode and style joined with "_", so mode "layer" with style "t" reads
    // layer_t. Its value is cut at "$$$": layer takes block, row start, cell, filler and row end.
    // The letters B, R, C, F and E make each part visible in the output. layer_four has one part
    // too few on purpose.
    dir_.Put("common/template/label/class.xcml",
             test::LabelTemplateFile({
                 {"layer_t", "B[{$name}|{$id}|{$item}]$$$R$$$C({$wid}|{$item_name}|{$item_id})$$$F({$wid})$$$E", "<{$tpl}>"},
                 {"layer_four", "a$$$b$$$c$$$d", "<{$tpl}>"},
                 {"tree_t", "B[{$name}|{$id}|{$item}]$$$L({$item_name}|{$item_id}|{$space})$$$S$$$Z", "<{$tpl}>"},
                 {"line_t", "O$$$C({$wid}|{$item_name}|{$item_id})$$$F({$wid})$$$E", ""},
             }));
  }

  struct Case {
    const char16_t* mode;
    const char16_t* style;
    const char16_t* items;
    Text out;
  };
  // All cases run on one CMS_Main within a single page, so a case also shows that earlier calls
  // leave nothing behind that changes its result.
  void Check(const std::vector<Case>& cases) {
    RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
      for (const Case& c : cases) {
        EXPECT_EQ(NoBreaks(cms.label_class(u"article", c.mode, c.style, c.items)), c.out)
            << host::ToUtf8(c.mode) << " " << host::ToUtf8(c.items);
      }
    });
  }
};

// Fillers complete a row of the default five columns, 20% each: group 1 has two cells and needs
// three, group 4 has one and needs four.
const Text kF3 = u"F(20%)F(20%)F(20%)";
const Text kF4 = kF3 + u"F(20%)";

TEST_F(LabelClassTest, Layer) {
  const Text first = u"B[" + L(1, u"Site news") + u"|1|RC(20%|" + L(2, u"Announcements") + u"|1)C(20%|" +
                     L(3, u"Releases") + u"|1)" + kF3 + u"E]";
  const Text second = u"B[" + L(4, u"Technique") + u"|4|RC(20%|" + L(5, u"Web design") + u"|4)" + kF4 + u"E]";
  // A cnum of 1 or 21 and a ladder or classid of "x" give the same output as no setting. With
  // classid=4 the blocks start one level down, at 5, yet still print group number 4. A block
  // without sub-categories gets no row and no fillers, as with classid=1.
  Check({
      // ladder 2 by default: category 6 (third level) is left out
      {u"layer", u"t", u"", u"<" + first + second + u">"},
      {u"Layer", u"t", u"cnum=1;ladder=x;classid=x", u"<" + first + second + u">"},
      {u"layer", u"t", u"cnum=21", u"<" + first + second + u">"},
      // a row deeper than the second level is a cell of its block too
      {u"layer", u"t", u"classid=4;ladder=300;cnum=2",
       u"<B[" + L(5, u"Web design") + u"|4|RC(50%|" + L(6, u"Style sheets") + u"|4)F(50%)E]>"},
      {u"layer", u"t", u"ladder=3;cnum=2",
       u"<B[" + L(1, u"Site news") + u"|1|RC(50%|" + L(2, u"Announcements") + u"|1)C(50%|" + L(3, u"Releases") +
           u"|1)E]B[" + L(4, u"Technique") + u"|4|RC(50%|" + L(5, u"Web design") + u"|4)C(50%|" +
           L(6, u"Style sheets") + u"|4)E]>"},
      {u"layer", u"t", u"classid=1;cnum=3",
       u"<B[" + L(2, u"Announcements") + u"|1|]B[" + L(3, u"Releases") + u"|1|]>"},
  });
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // Widths are whole percents, the fraction dropped: 100 / 3 gives 33. 20 is still accepted as a
    // column count.
    for (const auto& [cnum, wid] : {std::pair{u"20", u"(5%"}, {u"3", u"(33%"}, {u"2", u"(50%"}}) {
      EXPECT_NE(cms.label_class(u"article", u"layer", u"t", u"cnum=" + Text(cnum)).find(wid), Text::npos);
    }
  });
}

TEST_F(LabelClassTest, Tree) {
  // Adds a fourth level below category 6. It has to be stored before Check loads the page that
  // reads the categories.
  Sql(u"insert into db_sys_class (classid, nsort, c_class, c_name, c_star, c_f, c_order) "
      u"values (16, 'article', 4, 'Selectors', 4, 6, 4)");
  // {$space} is one S for each level past the block's first, then Z: 5 gets Z, 6 gets SZ, 16 gets
  // SSZ. Both indent and ladder count from where the blocks start, so under classid=4 category 6
  // has a plain Z and ladder=2 stops before 16.
  Check({
      {u"Tree", u"t", u"",
       u"<B[" + L(1, u"Site news") + u"|1|L(" + L(2, u"Announcements") + u"|1|Z)L(" + L(3, u"Releases") +
           u"|1|Z)]B[" + L(4, u"Technique") + u"|4|L(" + L(5, u"Web design") + u"|4|Z)L(" + L(6, u"Style sheets") +
           u"|4|SZ)L(" + L(16, u"Selectors") + u"|4|SSZ)]>"},
      {u"tree", u"t", u"classid=4;ladder=2",
       u"<B[" + L(5, u"Web design") + u"|4|L(" + L(6, u"Style sheets") + u"|4|Z)]>"},
      {u"tree", u"t", u"classid=1", u"<B[" + L(2, u"Announcements") + u"|1|]B[" + L(3, u"Releases") + u"|1|]>"},
      {u"tree", u"t", u"classid=3", u""},  // no categories below
  });
}

TEST_F(LabelClassTest, Line) {
  // Left open after the name because the id that follows differs by case.
  const Text c2 = u"C(|" + L(2, u"Announcements");
  // Without cnum there is one row with empty widths and no fillers. Ids repeated within classids
  // are kept, as 2,2 shows, and a list with no usable id gives empty text rather than a bare "OE".
  Check({
      // no sub-tree; x dropped, 7 is no article category
      {u"line", u"t", u"classid=0;classids=3,x,7,6", u"OC(|" + L(3, u"Releases") + u"|3)C(|" +
                                                         L(6, u"Style sheets") + u"|6)E"},
      // 6 shows once, in the sub-tree; 2 after it, its own id as item_id
      {u"line", u"t", u"classid=4;classids=6,2", u"OC(|" + L(5, u"Web design") + u"|4)C(|" +
                                                     L(6, u"Style sheets") + u"|4)" + c2 + u"|2)E"},
      {u"line", u"t", u"classid=0;classids=2,2", u"O" + c2 + u"|2)" + c2 + u"|2)E"},
      {u"line", u"t", u"classid=0;classids=x", u""},
      // six cells in rows of four: two fillers
      {u"line", u"t", u"cnum=4",
       u"OC(25%|" + L(1, u"Site news") + u"|1)C(25%|" + L(2, u"Announcements") + u"|1)C(25%|" + L(3, u"Releases") +
           u"|1)C(25%|" + L(4, u"Technique") + u"|4)EOC(25%|" + L(5, u"Web design") + u"|4)C(25%|" +
           L(6, u"Style sheets") + u"|4)F(25%)F(25%)E"},
      {u"line", u"t", u"classid=1;cnum=30", u"OC(20%|" + L(2, u"Announcements") + u"|1)C(20%|" +
                                                L(3, u"Releases") + u"|1)F(20%)F(20%)F(20%)E"},
  });
}

TEST_F(LabelClassTest, MarkersAndEmptySelections) {
  Sql(u"update db_sys_class set c_name='Notes;more' where classid=2");
  // "LAYER,tree" is a piece of the list of modes, so it checks that a mode must match one whole
  // name. The marker shows the mode in lower case.
  Check({
      {u"grid", u"t", u"", u"label.class.mod(layer,tree,line).grid"},
      {u"LAYER,tree", u"t", u"", u"label.class.mod(layer,tree,line).layer,tree"},
      {u"Tree", u"none", u"", u"label.class.tree_none"},
      {u"layer", u"four", u"", u"label.class.layer_four"},
      {u"line", u"t", u"classid=1",
       u"OC(|" + L(2, u"Notes") + u"|1)C(|" + L(3, u"Releases") + u"|1)E"},  // the name before its ";"
  });
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // the forum has no categories: "" before the template is looked up
    for (const char16_t* mode : {u"layer", u"tree", u"line"}) {
      EXPECT_EQ(cms.label_class(u"forum", mode, u"none", u""), u"") << host::ToUtf8(mode);
    }
    // An empty channel argument falls back to the page's current channel, which has to be set
    // first.
    cms.web_nsort(u"article");
    EXPECT_EQ(NoBreaks(cms.label_class(u"", u"line", u"t", u"classid=0;classids=3")),
              u"OC(|" + L(3, u"Releases") + u"|3)E");
  });
}

}  // namespace
}  // namespace zelkor
