// PRINT: the print state of startprint, item formatting by type, FORMAT
// checking, and the write to up to three channels.
#include "interp/print_handlers.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "compiler/format_check.h"
#include "compiler/pcode_operands.h"
#include "interp/convert.h"
#include "interp/dispatch.h"
#include "interp/evaluator.h"
#include "numeric/real_format.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"

namespace tv::interp {

using runtime::DESC_S;

namespace {

PrintHooks g_hooks;

// The print state a startprint leaves for its items.
struct PrintState {
  int32_t channel[3] = {0, -1, -1};
  void* mask = nullptr;       // USING mask, or none
  int32_t mask_elements = 0;  // its element count
  int32_t mask_cursor = 0;    // the element the next item uses
  bool script = false;
};
PrintState g_state;

constexpr size_t kFormatBufferLimit = 2047999;  // longest formatted item
constexpr size_t kAtLayoutLimit = 16384;        // longest %z value

void raise_if(int status) {
  if (status != 0) runtime::signal_error(status);
}

DESC_S* empty_descriptor() {
  static DESC_S empty = [] {
    DESC_S d;
    runtime::descriptor_init(&d);
    return d;
  }();
  return &empty;
}

int32_t int_value_of(int32_t ref) {
  int32_t v;
  std::memcpy(&v, symbol_value(ref), 4);
  return v;
}

int32_t channel_of(int32_t ref, int32_t absent) { return ref == -1 ? absent : int_value_of(ref); }

// Holds a text in a descriptor that points at it (no copy).
struct TextDesc {
  DESC_S d;
  explicit TextDesc(const std::string& s) {
    runtime::descriptor_init(&d);
    runtime::str$set_text(&d, static_cast<int32_t>(s.size()), s.data());
  }
};

int print_one(int32_t channel, const DESC_S* text, int mode) {
  if (g_hooks.print_text == nullptr) runtime::signal_error(status::NOTYETSUP);
  return g_hooks.print_text(channel, text, mode);
}

std::string real_text(const numeric::REAL& r) {
  char buf[64];
  int width = 50;
  if (numeric::real_to_text(width, buf, r, 16, numeric::kRealSignBlank) == 0) return std::string(50, '*');
  return std::string(buf, size_t(width));
}

// "%z" layouts: each '@' takes the value's next character; '@'s left over
// when the value is shorter become blanks.
std::string at_substitute(std::string_view layout, std::string_view value) {
  if (value.size() > kAtLayoutLimit) runtime::signal_error_text(status::SPRINTF_FORMAT, "%z format too long");
  std::string out;
  out.reserve(layout.size());
  size_t next = 0;
  for (char c : layout) {
    if (c == '@') out += next < value.size() ? value[next++] : ' ';
    else out += c;
  }
  return out;
}

std::string_view text_view(DESC_S* d) {
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(d, &n, &p);
  return {p != nullptr ? p : "", size_t(n)};
}

// The item's type once a picture has made its text.
constexpr int kPictureDone = -1;

// One value through element `element` of a USING mask into out: an INTEGER
// as the REAL of that whole part. 336 when the element cannot show it (out
// is then freed).
void mask_element_text(void* mask, int32_t element, int type, const void* value, DESC_S* out) {
  numeric::REAL r{};
  const void* v = value;
  int ftype = type;
  if (type == 1) {
    int32_t iv;
    std::memcpy(&iv, value, 4);
    r = numeric::real_from_integer(iv);
    v = &r;
    ftype = 2;
  }
  if (g_hooks.mask_format(mask, element, ftype, v, out) == 0) {
    runtime::str$free(out);
    runtime::signal_error(status::BADFORMAT);
  }
}

// A declared FORMAT without a "%" is a picture in the language of USING masks
// (TYPE MONEY REAL FORMAT "###.##"): the value is shown through the mask's
// first element, as PRINT USING that mask would show it. 336 for a mask that
// has no element or cannot show the value.
void picture_text(std::string_view format, int type, const void* value, std::string& text) {
  if (g_hooks.mask_lookup == nullptr || g_hooks.mask_format == nullptr) runtime::signal_error(status::NOTYETSUP);
  // One descriptor per picture text for the run: the mask cache knows a mask
  // by its text's serial, so a picture is compiled once, not at every PRINT.
  struct Picture {
    std::string text;
    DESC_S d;
  };
  static std::unordered_map<std::string, std::unique_ptr<Picture>> pictures;
  std::unique_ptr<Picture>& p = pictures[std::string(format)];
  if (p == nullptr) {
    p = std::make_unique<Picture>();
    p->text.assign(format);
    runtime::descriptor_init(&p->d);
    runtime::str$set_text(&p->d, static_cast<int32_t>(p->text.size()), p->text.data());
  }
  void* mask = nullptr;
  int32_t elements = 0;
  if (g_hooks.mask_lookup(&p->d, &mask, &elements) != 0 || mask == nullptr || elements < 1)
    runtime::signal_error(status::BADFORMAT);
  DESC_S out;
  runtime::descriptor_init(&out);
  mask_element_text(mask, 0, type, value, &out);
  text.assign(text_view(&out));
  runtime::str$free(&out);
}

bool is_picture(std::string_view format) { return format.find('%') == std::string_view::npos; }

}  // namespace

PrintHooks& print_hooks() { return g_hooks; }

int print$to_channels(int32_t first, int32_t second, int32_t third, const DESC_S* value, int end_mode) {
  int st = print_one(first, value, end_mode);
  if (st == 0 && second != -1) st = print_one(second, value, end_mode);
  if (st == 0 && third != -1) st = print_one(third, value, end_mode);
  return st;
}

std::string print$integer_text(int32_t value) {
  char buf[16];
  const int n = int32_decimal(value, buf);
  std::string s;
  if (value >= 0) s += ' ';
  s.append(buf, size_t(n));
  s += ' ';
  return s;
}

bool print_format_ok(std::string_view f, int dtype) {
  int conversions = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (++i >= f.size()) return false;
    if (f[i] == '%') continue;
    while (i < f.size() && std::strchr("-+ #0", f[i]) != nullptr) ++i;
    size_t digits = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++digits;
    if (digits > 7) return false;  // no field can be wider than the output buffer
    if (i < f.size() && f[i] == '.') {
      ++i;
      digits = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++digits;
      if (digits > 7) return false;
    }
    if (i >= f.size()) return false;
    const char c = f[i];
    const char* allowed = dtype == 1 ? "diuoxXc" : dtype == 2 ? "eEfFgG" : dtype == 3 ? "s" : "";
    if (c == '\0' || std::strchr(allowed, c) == nullptr) return false;  // also '*', 'n', length modifiers
    ++conversions;
  }
  return conversions == 1;
}

void print$format_value(std::string_view format, int dtype, const void* value, std::string& out) {
  // The language's rule first, the same the declaration parser applies.
  if (compiler::printf_format_check(format, dtype) != 0) runtime::signal_error(status::SPRINTF_FORMAT);
  if (g_hooks.format_value != nullptr) {
    if (g_hooks.format_value(format, dtype, value, out) < 1) runtime::signal_error(status::SPRINTF_FORMAT);
    return;
  }
  // Without the built-in printf core the C library formats; it takes only
  // the standard subset (no length modifiers, no conversions of its own).
  if (!print_format_ok(format, dtype)) runtime::signal_error(status::SPRINTF_FORMAT);
  const std::string fmt(format);
  std::string text_arg;
  int32_t iv = 0;
  double dv = 0;
  if (dtype == 1) std::memcpy(&iv, value, 4);
  else if (dtype == 2) {
    numeric::REAL r;
    std::memcpy(&r, value, sizeof r);
    dv = numeric::real_to_double(r);
  } else {
    text_arg = std::string(text_view(static_cast<DESC_S*>(const_cast<void*>(value))));
  }
  auto run = [&](char* buf, size_t size) {
    // The format was checked above: one conversion of this very type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (dtype == 1) return std::snprintf(buf, size, fmt.c_str(), iv);
    if (dtype == 2) return std::snprintf(buf, size, fmt.c_str(), dv);
    return std::snprintf(buf, size, fmt.c_str(), text_arg.c_str());
#pragma GCC diagnostic pop
  };
  const int n = run(nullptr, 0);
  if (n < 1 || size_t(n) > kFormatBufferLimit) runtime::signal_error(status::SPRINTF_FORMAT);
  out.assign(size_t(n) + 1, '\0');
  (void)run(out.data(), out.size());
  out.resize(size_t(n));
}

void print$tab(int32_t column) {
  for (int32_t channel : g_state.channel) {
    if (channel == -1) continue;
    if (channel < 0 || channel > 239) runtime::signal_error(status::BADCHANNEL);
    if (g_hooks.tab == nullptr) runtime::signal_error(status::NOTYETSUP);
    raise_if(g_hooks.tab(channel, column));
  }
}

void pcode$print_setup() {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::StartPrintOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  (void)empty_descriptor();
  g_state = PrintState{};
  g_state.channel[0] = channel_of(ops.channel[0], 0);
  g_state.channel[1] = channel_of(ops.channel[1], -1);
  g_state.channel[2] = channel_of(ops.channel[2], -1);
  if (ops.attributes_text != -1) {
    int32_t bits = 0;
    if (g_hooks.parse_attributes != nullptr)
      raise_if(g_hooks.parse_attributes(&bits, text_view(static_cast<DESC_S*>(symbol_value(ops.attributes_text)))));
    bits |= ops.attribute_bits;
    if (g_hooks.set_console_attributes != nullptr) raise_if(g_hooks.set_console_attributes(bits));
  }
  if (ops.using_mask != -1) {
    if (g_hooks.mask_lookup == nullptr || g_hooks.mask_format == nullptr) runtime::signal_error(status::NOTYETSUP);
    void* mask = nullptr;
    int32_t elements = 0;
    if (g_hooks.mask_lookup(static_cast<DESC_S*>(symbol_value(ops.using_mask)), &mask, &elements) != 0 ||
        mask == nullptr || elements < 1)
      runtime::signal_error(status::BADFORMAT);
    g_state.mask = mask;
    g_state.mask_elements = elements;
  }
  if ((ops.options & compiler::kPrintErase) != 0 && g_hooks.erase_to_margin != nullptr) g_hooks.erase_to_margin();
  g_state.script = (ops.options & compiler::kPrintScript) != 0;
  pcode$current = next_instruction(instr);
}

void pcode$print_item(int mode) {
  compiler::PCODE_INSTR* instr = pcode$current;
  compiler::PrintItemOperands ops;
  std::memcpy(&ops, instr->operands, sizeof ops);
  const int end_mode = ops.end_mode;
  int32_t first;
  if (ops.channel[0] == -1) {
    const int32_t script = g_state.script && g_hooks.script_channel ? g_hooks.script_channel() : 0;
    first = script > 0 ? script : 0;
  } else {
    first = int_value_of(ops.channel[0]);
  }
  const int32_t second = channel_of(ops.channel[1], -1);
  const int32_t third = channel_of(ops.channel[2], -1);

  void* value = ops.value != -1 ? symbol_value(ops.value) : nullptr;
  int type = mode == 1 ? eval$dynamic_type : ops.dtype;
  if (value == nullptr) type = compiler::kPrintNoItem;
  if (type == 0) {
    type = static_cast<DESC_S*>(value)->dynamic_type;
    if (type == 0) runtime::signal_error(status::DYNVARUNDEF);
  }

  if (mode == 1 && g_state.mask == nullptr && type != compiler::kPrintNoItem) {
    if (g_hooks.struct_format_field == nullptr) runtime::signal_error(status::NOTYETSUP);
    DESC_S out;
    runtime::descriptor_init(&out);
    int st = g_hooks.struct_format_field(&out);
    if (st == 0) st = print$to_channels(first, second, third, &out, end_mode);
    runtime::str$free(&out);
    raise_if(st);
    pcode$current = next_instruction(instr);
    return;
  }

  if (g_state.mask != nullptr && type != compiler::kPrintNoItem) {
    if (g_state.mask_cursor >= g_state.mask_elements) {
      raise_if(print_one(first, empty_descriptor(), 2));
      g_state.mask_cursor = 0;
    }
    DESC_S out;
    runtime::descriptor_init(&out);
    mask_element_text(g_state.mask, g_state.mask_cursor, type, value, &out);
    ++g_state.mask_cursor;
    int st = print_one(first, &out, end_mode);
    if (st == 0 && second != -1) st = print_one(second, &out, end_mode == 2 ? 2 : 0);
    if (st == 0 && third != -1) st = print_one(third, &out, end_mode);
    runtime::str$free(&out);
    raise_if(st);
    pcode$current = next_instruction(instr);
    return;
  }

  const std::string_view format =
      (value != nullptr && g_hooks.print_format != nullptr) ? g_hooks.print_format(ops.value) : std::string_view{};
  std::string text;
  const DESC_S* out = nullptr;
  if (!format.empty() && is_picture(format) && (type == 1 || type == 2 || type == 3)) {
    picture_text(format, type, value, text);
    type = kPictureDone;
  }
  switch (type) {
    case kPictureDone:
      break;
    case 1:
      if (!format.empty()) print$format_value(format, 1, value, text);
      else text = print$integer_text(*static_cast<int32_t*>(value));
      break;
    case 2: {
      if (!format.empty()) {
        print$format_value(format, 2, value, text);
      } else {
        numeric::REAL r;
        std::memcpy(&r, value, sizeof r);
        text = real_text(r);
      }
      break;
    }
    case 3:
      if (format.size() >= 2 && format[1] == 'z') {
        text = at_substitute(format.substr(2), text_view(static_cast<DESC_S*>(value)));
      } else if (!format.empty()) {
        print$format_value(format, 3, value, text);
      } else {
        out = static_cast<DESC_S*>(value);
      }
      break;
    case compiler::kPrintNoItem:
      out = empty_descriptor();
      break;
    default:
      runtime::signal_error(status::DYNDTPMISMATCH);
  }
  if (out == nullptr) {
    TextDesc t(text);
    raise_if(print$to_channels(first, second, third, &t.d, end_mode));
  } else {
    raise_if(print$to_channels(first, second, third, out, end_mode));
  }
  pcode$current = next_instruction(instr);
}

void pcode$print() { pcode$print_item(0); }
void pcode$printstr() { pcode$print_item(1); }

}  // namespace tv::interp
