// PRINT CLUSTER's row printer (delimited records, or "name = value" dumps)
// and the statement glue of CLUSTER INPUT, WRITE CLUSTER and PRINT CLUSTER:
// the file a NAME opens, the choice of format, `_integer`.
#include <memory>

#include "builtins/side_result.h"
#include "compiler/symbol_table.h"
#include "interp/group_handlers.h"
#include "runtime/descriptor.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "tables/channel_link.h"
#include "tables/cluster_io.h"

namespace tv::tables {

namespace {

int print_line(int32_t channel, std::string_view text) { return channel_link::channel$print_text(channel, text, 2); }

// A value as delimited text: numbers as the system writes them, a STRING in
// double quotes with its quotes doubled (unless unquoted).
void append_value(std::string& out, const ClusterColumn& col, size_t row, bool unquoted) {
  switch (col.dtype) {
    case compiler::kInteger:
    case compiler::kReal: {
      runtime::DESC_S d;
      runtime::descriptor_init(&d);
      if (col.dtype == compiler::kInteger) runtime::str$value_view(&d, compiler::kInteger, &col.ints[row]);
      else runtime::str$value_view(&d, compiler::kReal, &col.reals[row]);
      int32_t n = 0;
      char* p = nullptr;
      runtime::str$text(&d, &n, &p);
      out.append(p == nullptr ? "" : p, static_cast<size_t>(n));
      runtime::str$free(&d);
      return;
    }
    default: {
      const std::string& t = col.texts[row];
      if (unquoted) {
        out += t;
        return;
      }
      out += '"';
      for (const char ch : t) {
        if (ch == '"') out += '"';
        out += ch;
      }
      out += '"';
    }
  }
}

bool ends_with_nocase(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  name.remove_prefix(name.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char ch = name[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (ch != tail[i]) return false;
  }
  return true;
}

// A user channel a statement opened on its NAME, closed when it goes.
class OpenedFile {
 public:
  ~OpenedFile() { (void)close(); }
  // Opens `name` on the lowest free user channel: 0 or the open's status.
  int open(std::string_view name, int mode) {
    const int n = channel_link::next_free_user_channel();
    if (n < 1) return status::TOOMANYFILES;
    channel_link::OpenRequest request;
    request.mode = mode;
    const int st = channel_link::channel$open_user(n, name, request);
    if (st == 0) channel_ = n;
    return st;
  }
  // Closes the file: 0 or the close's status (a failed final write).
  int close() {
    if (channel_ < 1) return 0;
    const int32_t n = channel_;
    channel_ = -1;
    return channel_link::close_user_channel(n);
  }
  int32_t channel() const { return channel_; }

 private:
  int32_t channel_ = -1;
};

}  // namespace

int cluster$dump_rows(int32_t n, int32_t channel, const DumpOptions& o) {
  FieldMap map;
  if (const int st = build_field_map(map, o.include, o.exclude); st != 0) return st;
  Cluster* cp = cluster_use(n);
  if (cp == nullptr) return status::NEEDSTRUCT;
  Cluster& c = *cp;
  cluster_sync(c);
  const char sep = o.field && !o.field->empty() ? (*o.field)[0] : (o.tab ? '\t' : ',');
  const std::string record_end = o.record && !o.record->empty() ? std::string(1, (*o.record)[0]) : std::string();
  int32_t first = 1, last = c.rows_used;
  if (!o.all) {
    first = last = o.start_row >= 1 ? o.start_row : c.current_row;
    if (o.start_row > c.rows_used) return status::UBOUNDERR;
    if (first < 1 || first > c.rows_used) return 0;  // no current row
  }
  std::vector<size_t> taken;
  for (size_t k = 0; k < c.columns.size() && k < static_cast<size_t>(kFieldPositions); ++k)
    if (map[k + 1] != 0) taken.push_back(k);
  if (taken.empty()) return 0;
  if (o.header) {
    if (!o.header->empty())
      if (const int st = print_line(channel, *o.header); st != 0) return st;
  } else if (!o.list && o.all && o.names_line) {
    std::string line;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i > 0) line += sep;
      line += cluster_column_label(c.columns[taken[i]].symbol);
    }
    line += record_end;
    if (const int st = print_line(channel, line); st != 0) return st;
  }
  std::string line;
  for (int32_t r = first; r <= last; ++r) {
    if (o.list) {
      if (const int st = cluster_set_row(c, r); st != 0) return st;
      if (const int st = print_line(channel, "--- Row " + std::to_string(r) + " ---"); st != 0) return st;
      for (size_t k : taken)
        if (const int st = interp::dump_variable_value(channel, c.view_symbols[k]); st != 0) return st;
      if (o.all)
        if (const int st = print_line(channel, ""); st != 0) return st;
      continue;
    }
    line.clear();
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i > 0) line += sep;
      append_value(line, c.columns[taken[i]], static_cast<size_t>(r), o.unquoted);
    }
    line += record_end;
    if (const int st = print_line(channel, line); st != 0) return st;
  }
  // Each printed row was current in turn: the last one stays so.
  return o.list ? 0 : cluster_set_row(c, last);
}

int cluster_transfer(const interp::ClusterTransfer& t, std::string* error_text) {
  error_text->clear();
  const bool from_name = t.name.has_value();
  int32_t channel = t.channel;
  OpenedFile file;
  bool json = t.json, tab = t.tab;
  if (from_name) {
    json = json || ends_with_nocase(*t.name, ".json");
    tab = tab || ends_with_nocase(*t.name, ".tsv");
    if (const int st = file.open(*t.name, t.opcode == 204 ? 0 : 2); st != 0) {
      *error_text = std::string(*t.name);
      return st;
    }
    channel = file.channel();
  }
  int st = 0;
  if (t.opcode == 204) {
    ImportSource source;
    source.channel = t.data && !from_name && t.channel < 0 ? -1 : channel;
    if (source.channel < 0) source.data = t.data ? *t.data : std::string_view();
    ImportOptions options;
    options.include = t.include;
    options.exclude = t.exclude;
    options.match = t.match;
    options.field = t.field;
    options.record = t.record;
    options.header_lines = t.headers ? *t.headers : 0;
    options.tab = tab;
    options.json = json;
    int32_t lines = 0;
    st = cluster$import_text(t.cluster, source, options, lines, *error_text);
    builtins::side_result() = lines;
  } else {
    builtins::side_result() = 0;
    if (channel < 0) channel = 0;
    if (t.opcode == 205 && json) {
      // WRITE CLUSTER as JSON: JSON$(c, -1), a line at a time.
      std::string text;
      st = cluster$to_json(t.cluster, -1, text);
      size_t at = 0;
      while (st == 0 && at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        st = print_line(channel, std::string_view(text).substr(at, end - at));
        at = end + 2;
      }
    } else {
      DumpOptions o;
      o.include = t.include;
      o.exclude = t.exclude;
      o.field = t.field;
      o.record = t.record;
      o.tab = tab;
      if (t.opcode == 205) {
        // WRITE CLUSTER writes every row with the names line, unless HEADERS 0.
        o.all = true;
        o.names_line = !t.headers || *t.headers != 0;
        if (t.match) {
          std::vector<MatchPair> pairs;
          if (Cluster* c = cluster_use(t.cluster); c != nullptr)
            st = cluster$parse_match(*c, t.cluster, *t.match, pairs, *error_text);
        }
      } else {
        o.header = t.header;
        o.start_row = t.row;
        o.all = t.all;
        o.list = t.list;
        o.unquoted = t.unquoted;
      }
      if (st == 0) st = cluster$dump_rows(t.cluster, channel, o);
      if (st != 0 && error_text->empty()) *error_text = "Error processing file line 0";
    }
  }
  const int closed = file.close();
  return st != 0 ? st : closed;
}

}  // namespace tv::tables
