// The xcml reader on any text (LIB_XCML::data_array, LIB_XML's records),
// and the writer's documents read back: a value written comes back as the
// reader gives it (characters XML cannot hold dropped, line ends as LF).
#include "fuzz_support.h"
#include "host/errors.h"
#include "host/variant.h"
#include "support/lib_xcml.h"
#include "support/lib_xml.h"

using namespace zelkor;

namespace {

// What a written value reads back as.
Text ReadBack(TextView v) {
  Text kept;
  for (size_t i = 0; i < v.size(); ++i) {
    const char16_t c = v[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < v.size() && v[i + 1] >= 0xDC00 && v[i + 1] <= 0xDFFF) {
      kept.push_back(c);
      kept.push_back(v[++i]);
    } else if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
      kept.push_back(c);
    }
  }
  return host::Replace(host::Replace(kept, u"\r\n", u"\n"), u"\r", u"\n");
}

void ReadTable(LIB_XCML& x, const Text& doc) {
  const Variant t = x.data_array(doc, 0);
  if (!host::IsArray(t)) return;
  FUZZ_CHECK(t.dims() == 2, "a data table has rows and columns");
  const int32_t rows = host::UBound(t, 1), cols = host::UBound(t, 2);
  for (int32_t r = 0; r <= rows && r < 20; ++r) {
    for (int32_t c = 0; c <= cols && c < 20; ++c) (void)host::CStr(t(r, c));
  }
  try {
    (void)x.data_value(t, u"1", u"1");
    (void)x.data_value(t, u"key=1");
  } catch (const host::ScriptError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text text = host::FromUtf8(fuzz::Bytes(data, size));

  LIB_XCML x;
  x.init();
  ReadTable(x, text);

  LIB_XML reader;
  reader.init();
  reader.LoadXML(text, u"configure");
  if (reader.ErrType() == 0) {
    const Text node = reader.item(u"node");
    const std::vector<Text> fields = host::Split(reader.item(u"field"), u",");
    reader.Load_Node(node);
    for (int32_t i = 0; i < reader.count() && i < 20; ++i, reader.move()) {
      for (const Text& field : fields) (void)reader.rs(field);
      (void)reader.rs(u"@id");
      reader.div_load(u"item");
      for (int32_t j = 0; j < reader.div_count() && j < 20; ++j, reader.div_move()) (void)reader.div();
    }
  }
  (void)reader.xml();
  reader.finish();

  // The input as a written value, read as UTF-8 and as raw code units
  // (lone surrogates included), and read back.
  for (const Text& value : {text, fuzz::CodeUnits(fuzz::Bytes(data, size))}) {
    LIB_XCML w;
    w.init();
    w.field(u"id,value");
    w.add();
    w.item(u"1", u"k");
    w.item(u"value", value);
    const Text doc = w.xml();
    const Variant t = w.data_array(doc, 0);
    FUZZ_CHECK(host::IsArray(t), "a written document reads");
    FUZZ_CHECK(host::UBound(t, 1) == 1 && host::UBound(t, 2) == 1, "one record of two fields");
    FUZZ_CHECK(host::CStr(t(1, 1)) == ReadBack(value), host::ToUtf8(doc));
  }
  return 0;
}
