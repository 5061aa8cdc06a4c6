// The record part shared by record labels and paged lists: the label items
// that shape each record and the rendering of a recordset's rows through a
// record template.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cms_main.h"
#include "host/database.h"

namespace zelkor::render {

// The label items (an items_string) and channel settings every record uses.
struct RecordItems {
  Text channel;  // the channel key without a sub-key
  Text nsort, dataname, action, sql_add, img_mode, target, style, review, items;
  Text sp = u"...";  // the topic ellipsis
  int32_t classid = 0, specialid = 0, tnum = 0, snum = 0, picw = 0, pich = 0;
  double picm = 0;
  uint8_t timetype = 4;
  Text page_unit;
  int32_t is_review = 0;
};

// Reads the items of stritems for channel (without sp, type, cnum, rnum);
// picture sizes below 1 take the channel's.
RecordItems ReadRecordItems(CMS_Main& cms, const Text& channel, const Text& stritems);

// Renders the records of set, from the current one to the end, through the
// record template with the field map; a grid (cnum above 0) writes row_open
// before every cnum-th record and row_close after it. Appends to out and
// returns the number of records. Unmapped columns the template needs raise
// the database layer's error.
int32_t RenderRecords(CMS_Main& cms, host::Recordset& set, const Text& field_map, const Text& record,
                      const RecordItems& it, int32_t cnum, const Text& row_open, const Text& row_close, Text& out);

// A record label's template of kind ("show" or "list"): the record
// template, and the wrapper (its record flag "{$tpl}" when empty) or, for
// the label "pic", the five grid parts split at "$$$" (the third, the row,
// "{$tpl}" when empty).
struct LabelTemplate {
  Text record;
  Text wrapper;
  bool grid = false;
  std::vector<Text> parts;
};

// Reads the template of strlabel "_" strstyle; false when it is missing or
// a grid has not five parts (the caller shows its marker).
bool ReadLabelTemplate(CMS_Main& cms, const Text& kind, const Text& strlabel, const Text& strstyle,
                       LabelTemplate& out);

}  // namespace zelkor::render
