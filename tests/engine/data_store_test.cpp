// The data-file store on a site copy: data keys and cache names, values,
// joined records, option lists, page-bar settings and the writer.
#include <string>
#include <vector>

#include "engine/example_site_page.h"

namespace zelkor {
namespace {

using host::CStr;
using host::ScriptingContext;

// An xcml data file with records named "item"; values holding markup go
// into CDATA sections.
std::string Xcml(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows,
                 const std::string& extra = "") {
  // The comma is added once the text is non-empty, so {"id", "v"} becomes "id,v" with no leading
  // comma.
  std::string joined;
  for (const auto& f : fields) joined += (joined.empty() ? "" : ",") + f;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xcml version=\"1.0\" model=\"data\">\n<configure>\n"
                  "<node>item</node>\n<field>" + joined + "</field>\n" + extra + "</configure>\n";
  for (const auto& row : rows) {
    s += "<item>";
    // The loop runs over the fields, so a row needs at least as many values as there are fields. A
    // missing one would be read past the end of the vector.
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string& v = row[i];
      // One of these five characters puts the whole value into CDATA, so such a value must not
      // contain "]]>". "{$=web_name$}" has none of them and is written plainly.
      const bool markup = v.find_first_of("<>&\"'") != std::string::npos;
      s += "<" + fields[i] + ">" + (markup ? "<![CDATA[" + v + "]]>" : v) + "</" + fields[i] + ">";
    }
    s += "</item>\n";
  }
  return s + "</xcml>\n";
}

// The tests write their own data files and read them inside a page callback, whose returned text
// is what gets compared. Errors to be checked are caught within the callback and turned into text
// as well.
class DataStoreTest : public test::ExampleSiteTest {
 protected:
  // Cell (1, 1) of the source read under the cache name, or "-" for no table.
  static Text Cell(CMS_Main& cms, const Text& source, const Text& cache = Text()) {
    // Row 0 of a table holds the column names, so (1, 1) is the second column of the first record:
    // "v" in an {"id", "v"} file. The dash keeps a missing table apart from an empty cell.
    const Variant t = cms.data_array(source, cache);
    return t.is_array() ? CStr(t(1, 1)) : Text(u"-");
  }
};

// A kept table is stored as "zr_" plus the cache name, or plus the source with its dot turned into
// an underscore. Lower-case "no" and "not" switch keeping off, while "NO" is an ordinary name.
// "not" also leaves the {$=...$} tag unexpanded, and a path without a cache name is not kept.
TEST_F(DataStoreTest, CacheNamesKeepOrReread) {
  const struct {
    const char16_t* source;
    const char16_t* cache;
    const char16_t* entry;    // entry expected after the reads ("" none)
    const char16_t* first;    // cell of the first read
    const char16_t* second;   // cell after the file changed
  } cases[] = {
      {u"data.t", u"", u"zr_data_t", u"Zelkor Example Site", u"Zelkor Example Site"},
      {u"data.t", u"mine", u"zr_mine", u"Zelkor Example Site", u"Zelkor Example Site"},
      {u"data.t", u"NO", u"zr_NO", u"Zelkor Example Site", u"Zelkor Example Site"},
      {u"data.t", u"no", u"", u"Zelkor Example Site", u"changed"},
      {u"data.t", u"not", u"", u"{$=web_name$}", u"changed"},
      {u"/common/data/t.xcml", u"", u"", u"Zelkor Example Site", u"changed"},
  };
  for (const auto& c : cases) {
    PutSiteFile("common/data/t.xcml", Xcml({"id", "v"}, {{"1", "{$=web_name$}"}}));
    // Several cases share one source. Without this an entry left by the case before would answer
    // the first read with an old table and upset the entry count below.
    site_.application()->RemoveAll();
    const Text first = Page([&](CMS_Main& cms) { return Cell(cms, c.source, c.cache); });
    PutSiteFile("common/data/t.xcml", Xcml({"id", "v"}, {{"1", "changed"}}));
    Text reads;
    // The file counter starts again with this page, so it covers the second read alone. The cell
    // has to be read before the counter is taken, hence the local variable.
    const Text second = Page([&](CMS_Main& cms) {
      const Text cell = Cell(cms, c.source, c.cache);
      reads = host::NumText(CMS_MainTestAccess::file_count(cms));
      return cell;
    });
    const std::string label = host::ToUtf8(c.source) + " / " + host::ToUtf8(c.cache);
    EXPECT_EQ(first, c.first) << label;
    EXPECT_EQ(second, c.second) << label;
    // A kept table is served without touching the file.
    EXPECT_EQ(reads, *c.entry ? u"0" : u"1") << label;
    // The total is checked beside the name, so an entry stored under some unexpected name fails
    // the case too.
    EXPECT_EQ(site_.application()->Count(), *c.entry ? 1 : 0) << label;
    if (*c.entry) {
      EXPECT_TRUE(site_.application()->Has(c.entry)) << label;
    }
  }
}

// The first read stores the table, the second shows that a changed file alone goes unnoticed, and
// the third reads the file again because the entry was dropped just before.
TEST_F(DataStoreTest, CacheDelMakesTheNextReadSeeTheFile) {
  PutSiteFile("common/data/sub/x.xcml", Xcml({"id", "v"}, {{"1", "old"}}));
  EXPECT_EQ(Page([](CMS_Main& cms) { return Cell(cms, u"data.sub/x"); }), u"old");
  ASSERT_TRUE(site_.application()->Has(u"zr_data_sub_x"));
  PutSiteFile("common/data/sub/x.xcml", Xcml({"id", "v"}, {{"1", "new"}}));
  EXPECT_EQ(Page([](CMS_Main& cms) { return Cell(cms, u"data.sub/x"); }), u"old");
  EXPECT_EQ(Page([](CMS_Main& cms) {
              // The name is passed without the "zr_" prefix, with dot and slash already turned
              // into underscores: data.sub/x is data_sub_x here.
              cms.cache_del(u"data_sub_x");
              return Cell(cms, u"data.sub/x");
            }),
            u"new");
}

TEST_F(DataStoreTest, SourcesThatAreNoDataKeys) {
  PutSiteFile("news/Data.x", Xcml({"id", "v"}, {{"1", "virtual"}}));
  // "Data." is no key prefix: a virtual path from the page's folder.
  EXPECT_EQ(Page([](CMS_Main& cms) { return Cell(cms, u"Data.x"); }, "/news/t.asp"), u"virtual");
  // Reading by path without a cache name leaves nothing behind, so the disk path read below cannot
  // be answered from the store.
  EXPECT_EQ(site_.application()->Count(), 0);
  const Text disk = dir_.Path(u"news/Data.x");
  EXPECT_EQ(Page([&](CMS_Main& cms) { return Cell(cms, disk); }), u"virtual");
  // An empty source gives no table and no error.
  EXPECT_EQ(Page([](CMS_Main& cms) { return Cell(cms, Text()); }), u"-");
}

TEST_F(DataStoreTest, FileWithoutTableIsReadAgain) {
  PutSiteFile("common/data/bad.xcml", "<xcml><configure><field>a</field></configure></xcml>");
  // Both reads happen in one page, so a count of 2 means that the second one went back to the
  // file.
  Text reads = Page([](CMS_Main& cms) {
    Cell(cms, u"data.bad");
    Cell(cms, u"data.bad");
    return host::NumText(CMS_MainTestAccess::file_count(cms));
  });
  EXPECT_EQ(reads, u"2");
  // The entry exists but is empty. Its presence therefore does not prove that a table was kept,
  // and a reader has to look at the value.
  EXPECT_TRUE(site_.application()->Has(u"zr_data_bad"));
  EXPECT_TRUE(site_.application()->Get(u"zr_data_bad").is_empty());
}

// Without a column the result comes from the one after the matched column: key=abc matches column
// 1 and returns column 2, "lower". Column names ignore case, as LAST shows, but values do not, or
// "ABC" in the first record would match. An unknown file, column name or value gives empty text.
TEST_F(DataStoreTest, DataValueColumns) {
  PutSiteFile("common/data/sys_unit.xcml",
              Xcml({"id", "key", "name", "last"}, {{"1", "ABC", "upper", "u"}, {"2", "abc", "lower", "l"},
                                                   {"3", "x", "ex", "lastx"}}));
  const struct {
    const char16_t* source;
    const char16_t* item;
    const char16_t* column;
    const char16_t* expected;
  } cases[] = {
      {u"sys_unit", u"key=abc", u"2", u"lower"},
      {u"sys_unit", u"key=abc", u"", u"lower"},
      {u"sys_unit", u"=abc", u"LAST", u"l"},
      {u"sys_unit", u"last=lastx", u"", u"3"},  // value after the last column wraps to column 0
      {u"sys_unit", u"2", u"", u"abc"},
      {u"sys_unit", u"key=abd", u"", u""},
      {u"sys_unit", u"nocol=abc", u"", u""},
      {u"sys_unit", u"key=abc", u"nocol", u""},
      {u"sys_unit=no", u"key=x", u"name", u"ex"},
      {u"data.sys_unit", u"key=x", u"1", u"x"},
      {u"sys_unit", u"", u"", u""},
      {u"missing", u"key=x", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page([&](CMS_Main& cms) { return cms.data_value(c.source, c.item, c.column); }), c.expected)
        << host::ToUtf8(c.source) << " " << host::ToUtf8(c.item) << " " << host::ToUtf8(c.column);
  }
  // A numeric column outside the table fails when a record matches.
  EXPECT_EQ(Page([](CMS_Main& cms) {
              // The last column is 3, so 9 lies outside the table and raises an error, unlike the
              // unknown name "nocol" above, which gives empty text.
              try {
                return cms.data_value(u"sys_unit", u"key=abc", u"9");
              } catch (const host::ScriptError& e) {
                return host::NumText(e.number());
              }
            }),
            u"9");
}

TEST_F(DataStoreTest, DefaultsAndJoinedRecords) {
  // The empty cells stand at the start, in the middle and at the end of a record because the join
  // treats a leading one differently.
  PutSiteFile("common/data/att.xcml", Xcml({"a", "b", "c"}, {{"a", "", "c"}, {"", "e", ""}}));
  EXPECT_EQ(Page([](CMS_Main& cms) {
              // A separator is added only once the record's text is non-empty. The first record
              // gives "a,,c", but the second gives "e," and not ",e,". The header row is left out,
              // and "att" and "data.att" name the same file.
              return cms.data_default(u"PAGE_SIZE") + u"|" + cms.data_default(u"none") + u"|" +
                     cms.data_att(u"att", u",", u"|") + u"|" + cms.data_att(u"data.att", u"-", u"+");
            }),
            u"20||a,,c|e,|a--c+e-");
}

// Each record becomes value:name. An empty value is replaced by the name, so Female gives
// "Female:Female", and "null" stands for an empty value; isvalue=no turns both rules off. The
// separators ":" and "|" are removed from the name, so "a:b|c" ends as "abc". name=title takes the
// name from another column.
TEST_F(DataStoreTest, OptionLists) {
  PutSiteFile("common/data/option/x.xcml",
              Xcml({"name", "value", "title"}, {{"Male", "1", "M"}, {"Female", "", "F"}, {"a:b|c", "null", "T"}}));
  const struct {
    const char16_t* name;
    const char16_t* field;
    const char16_t* expected;
  } cases[] = {
      {u"x", u"", u"1:Male|Female:Female|:abc"},
      {u"x", u"isvalue=no", u"1:Male|:Female|null:abc"},
      {u"x", u"name=title", u"1:M|F:F|:T"},
      {u"sex", u"", u"1:Male|2:Female|:Unknown"},  // the example site's option file
      {u"data.option/sex", u"", u"1:Male|2:Female|:Unknown"},
      {u"nofile", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page([&](CMS_Main& cms) { return cms.data_option_att(c.name, c.field); }), c.expected)
        << host::ToUtf8(c.name) << " " << host::ToUtf8(c.field);
  }
  // The memo serves a second call without reading the file; an empty list
  // is read again and keeps one row.
  site_.application()->RemoveAll();
  // The loop above has already filled the memo with these lists, so the count only means something
  // after the store was emptied.
  Text reads = Page([](CMS_Main& cms) {
    cms.data_option_att(u"x", u"name=title");
    cms.data_option_att(u"x", u"name=title");
    cms.data_option_att(u"nofile");
    cms.data_option_att(u"nofile");
    return host::NumText(CMS_MainTestAccess::file_count(cms));
  });
  // One read for x, whose second call is served by the memo, and two for the missing file.
  EXPECT_EQ(reads, u"3");
  const Variant memo = site_.application()->Get(u"zr_data_option_att");
  ASSERT_TRUE(memo.is_array());
  // Row 0 is the header, so an upper bound of 2 means one row per list although four calls were
  // made.
  ASSERT_EQ(memo.ubound(1), 2);
  EXPECT_EQ(CStr(memo(0, 0)) + u"," + CStr(memo(0, 1)), u"name,remark");
  // The key is the name, an underscore and the field text. With an empty field it is the bare
  // name, as the next row shows.
  EXPECT_EQ(CStr(memo(1, 0)) + u"=" + CStr(memo(1, 1)), u"x_name=title=1:M|F:F|:T");
  EXPECT_EQ(CStr(memo(2, 0)) + u"=" + CStr(memo(2, 1)), u"nofile=");
}

TEST_F(DataStoreTest, PageBarSettings) {
  Text out = Page([](CMS_Main& cms) {
    const Variant tree = cms.data_pagecute();
    // This table has no header row: row 0 is already a setting, and versiontype is expected in the
    // last row.
    const int32_t last = tree.ubound(1);
    return CStr(tree(0, 0)) + u"|" + CStr(tree(last, 0)) + u"=" + CStr(tree(last, 1)) + u"|" +
           (cms.data_pagecute(u"none").is_empty() ? u"empty" : u"table");
  });
  // The example site's database type is "access".
  EXPECT_EQ(out, u"page_first|versiontype=0|empty");
  EXPECT_TRUE(site_.application()->Has(u"zr_tpl_pagecute_default"));
}

TEST_F(DataStoreTest, DataUpdateWritesTheExistingFile) {
  PutSiteFile("common/data/MyTable.xcml", Xcml({"id", "v"}, {{"1", "old"}}));
  Text out = Page([](CMS_Main& cms) {
    // Read with "no" so that the table comes from the file. The read after the update does the
    // same, so it sees what was written and not a kept copy.
    Variant t = cms.data_array(u"data.MyTable", u"no");
    t(1, 1) = u"new <b>";
    cms.data_update(u"data.MyTable", t);
    return Cell(cms, u"data.MyTable", u"no");
  });
  EXPECT_EQ(out, u"new <b>");
  // The file keeps the spelling it had on disk; no second, lower-case one appears beside it.
  EXPECT_FALSE(dir_.Exists("common/data/mytable.xcml"));

  Page([](CMS_Main& cms) {
    // The bounds are inclusive: row 0 names the columns and row 1 is the single record.
    Variant t = Variant::Array2(1, 1);
    t(0, 0) = u"name";
    t(0, 1) = u"value";
    t(1, 0) = u"k";
    t(1, 1) = u"v";
    cms.data_update(u"lang.Common", t);
    cms.data_update(u"abcd.x", t);
    cms.data_update(u"data.", Variant(u"no table"));
    return Text();
  });
  // The "lang." prefix leads to the language folder and sets the model, and the name is written in
  // lower case.
  const std::string written = dir_.Get("common/language/common.xcml");
  EXPECT_NE(written.find("model=\"language\""), std::string::npos) << written;
  EXPECT_NE(written.find("<name>k</name>"), std::string::npos) << written;
  EXPECT_FALSE(dir_.Exists("common/abcd"));
}

TEST_F(DataStoreTest, DataUpdateFailuresWriteNothing) {
  PutSiteFile("common/data/big.xcml", Xcml({"id"}, {{"1"}}));
  const std::string before = dir_.Get("common/data/big.xcml");
  Text out = Page([](CMS_Main& cms) {
    Text s;
    // One header row and 501 records in a single column.
    Variant big = Variant::Array2(501, 0);
    big(0, 0) = u"id";
    for (int32_t r = 1; r <= 501; ++r) big(r, 0) = host::NumText(r);
    try {
      cms.data_update(u"data.big", big);
    } catch (const host::ScriptError& e) {
      s += host::NumText(e.number());
    }
    try {
      // A source without a dot names no file and raises a different error.
      cms.data_update(u"data", big);
    } catch (const host::ScriptError& e) {
      s += u"," + host::NumText(e.number());
    }
    Variant bad = Variant::Array2(1, 0);
    bad(0, 0) = u"not a name";
    bad(1, 0) = u"x";
    cms.data_update(u"data.big", bad);  // refused field list: nothing written
    return s;
  });
  // Two errors only: the bad field list is refused without raising one. The comparison below shows
  // that none of the three calls touched the file.
  EXPECT_EQ(out, u"9,5");
  EXPECT_EQ(dir_.Get("common/data/big.xcml"), before);
}

TEST_F(DataStoreTest, TableDumpIsUnescaped) {
  host::HostResponse r = Run([](CMS_Main& cms, ScriptingContext&) {
    Variant t = Variant::Array2(1, 1);
    t(0, 0) = u"id";
    t(0, 1) = u"name";
    t(1, 0) = u"1";
    t(1, 1) = u"<b>";
    cms.data_array_table(t);
    // A value that is no table writes nothing, so the body holds the first dump alone.
    cms.data_array_table(Variant(u"text"));
  });
  EXPECT_EQ(r.BodyText(),
            u"<table cellspacing=1 cellpadding=2 class=data><tr><th>id</th><th>name</th></tr>"
            u"<tr><td>1</td><td><b></td></tr></table>");
}

TEST_F(DataStoreTest, FileThatReadsItselfIsRefused) {
  // Expanding the cell asks for the same cell of the same file, which is not stored yet, so each
  // read starts another. The recursion must end as an error text inside the cell, with the page
  // still running.
  PutSiteFile("common/data/loop.xcml", Xcml({"id", "v"}, {{"1", "{$=data_value(loop,1,1)$}"}}));
  Text out = Page([](CMS_Main& cms) { return Cell(cms, u"data.loop"); });
  EXPECT_EQ(out, u"data_value(loop,1,1)[Flag Dispose Err: Out of stack space]");
}

}  // namespace
}  // namespace zelkor
