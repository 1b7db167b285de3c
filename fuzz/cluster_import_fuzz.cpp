// Fuzz target: the cluster imports. The first byte picks the form (comma- or
// tab-separated, a custom record terminator, JSON) and the separator or
// terminator; the rest is the text, read as the lines of a DATA text into a
// cluster of an INTEGER, a REAL and a STRING column. Every import must end
// in 0 or one of its statuses, with every row inside the store and every
// STRING within the field limit; a column-range list made of the text must
// answer one of its four statuses.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "runtime/status_codes.h"
#include "tables/cluster_io.h"
#include "tables/cluster_line_reader.h"

namespace {

tv::tables::Cluster three_columns() {
  tv::tables::Cluster c;
  for (uint8_t dtype : {1, 2, 3}) {
    tv::tables::ClusterColumn col;
    col.dtype = dtype;
    c.columns.push_back(std::move(col));
  }
  return c;
}

bool known(int st) {
  namespace s = tv::status;
  return st == 0 || st == s::STROVF || st == s::CVTERROR || st == s::BADFORMAT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  tv::tables::Cluster c = three_columns();
  tv::tables::FieldMap map;
  if (tv::tables::build_field_map(map, std::nullopt, std::nullopt) != 0) std::abort();
  tv::tables::LineReader reader(-1, text);
  std::string error_text;
  int st = 0;
  if (mode % 4 == 3) {
    st = tv::tables::cluster$import_json(c, reader, map, {}, error_text);
  } else {
    const char separator = mode % 4 == 1 ? '\t' : (mode & 0x80 ? static_cast<char>(mode >> 3) : ',');
    const int terminator = mode % 4 == 2 ? static_cast<uint8_t>(mode >> 2 | 0x20) : -1;
    int32_t lines = 0, last = 0;
    st = tv::tables::cluster_import_delimited(c, reader, map, separator, terminator, mode % 4 == 1, lines, last,
                                              error_text);
    if (last < 0 || last > c.rows_used || lines < 0) std::abort();
  }
  if (!known(st)) std::abort();
  if (c.rows_used > c.rows_allocated) std::abort();
  for (int32_t r = 1; r <= c.rows_used; ++r)
    if (c.columns[2].texts[static_cast<size_t>(r)].size() > tv::tables::kJsonBareMax) std::abort();
  tv::tables::FieldMap list;
  const int ls = tv::tables::cluster$field_map(list, text, 1);
  if (ls != 0 && ls != tv::status::BADEXPR && ls != tv::status::LBOUNDERR && ls != tv::status::UBOUNDERR)
    std::abort();
  return 0;
}
