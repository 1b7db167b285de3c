// The run-file writer: output name, banner and required section, the
// program's lines, and the write beside the target.
#include "compiler/run_file_writer.h"

#include <cstring>

#include "compiler/compiler_host.h"
#include "compiler/pcode.h"
#include "compiler/run_file.h"
#include "compiler/symbol_table.h"
#include "platform/file_replace.h"
#include "platform/system_info.h"
#include "runtime/console_output.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr std::string_view kNoticeRule =
    "------------------------------------------------------------";
constexpr std::string_view kBannerRule = "***************************************************";

size_t find_source_type(std::string_view name) {
  // ".tvsrc" in any case; the first occurrence, as the name is written.
  for (size_t i = 0; i + 6 <= name.size(); ++i) {
    if (name[i] != '.') continue;
    bool same = true;
    for (size_t k = 0; k < 5 && same; ++k) {
      char c = name[i + 1 + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == "tvsrc"[k];
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

bool has_type(std::string_view name) {
  const size_t slash = name.find_last_of("/\\:");
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return file.find('.') != std::string_view::npos;
}

// A line's text as the run file stores it: the language reads it the same
// with its surrounding blanks gone. (Joining its tokens by single blanks
// would also change the inside of DATA items and REM texts.)
std::string_view stored_text(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

bool starts_with_nocase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

void result_line(std::string_view text) {
  if (compiler_host().result_line_write) compiler_host().result_line_write(text);
  else runtime::result_line_write(text);
}

RunFileResult fail(int status, std::string text) {
  RunFileResult r;
  r.status = status;
  r.text = std::move(text);
  return r;
}

}  // namespace

std::string tvrun$output_name(std::string_view name, bool merge) {
  std::string out(name);
  const size_t dot = find_source_type(out);
  if (dot != std::string::npos) {
    if (merge) out.replace(dot, std::string::npos, "_merge.tvsrc");
    else out.replace(dot + 1, 5, "tvrun");
  } else if (!has_type(out)) {
    out += merge ? ".tvsrc" : ".tvrun";
  }
  return out;
}

RunFileResult tvrun$program_image(const RunFileWrite& req, std::string& image) {
  image.clear();
  TVRUN_CTX ctx;
  tvrun$alloc(ctx, kWriterHeaderSize);
  tvrun$init_plain_header(ctx);
  ctx.write_line = [&image](std::string_view line) {
    image.append(line);
    image.append("\r\n");
    return 0;
  };
  auto put = [&ctx](std::string_view line) { return tvrun$put_record(ctx, line); };
  auto put_failed = [](int rc, std::string_view what) {
    return fail(status::BADFORMAT, "Error writing TVRUN file line = " + std::to_string(rc) + " (" +
                                       std::string(what) + ")");
  };

  const PasswordKeys keys = deploy$password_keys(req.build ? req.password : std::string_view());
  const bool keyed = req.build && !req.password.empty();
  if (req.build) {
    put(kBannerRule);
    put("** Tarvex Portable Runnable Image (TVRUN)    **");
    put(kBannerRule);
    put("");
    if (keyed) {
      put("(Password protected)");
      put("");
    }
    int rc = put("$required");
    if (rc != kTvrunOk) return put_failed(rc, "$required");
    put(kNoticeRule);
    put("This program is a deployed image. Decoding, disassembling or otherwise");
    put("reverse engineering it, or changing any line of this required section,");
    put("is forbidden; a changed image does not load.");
    put(kNoticeRule);
    bool any = false;
    for (const std::string& t : req.compile_texts) any = any || t.empty() || t[0] != '$';
    if (any) {
      put("");
      for (const std::string& t : req.compile_texts) {
        if (t.empty() || t[0] != '$') {
          rc = put(t);
          if (rc != kTvrunOk) return put_failed(rc, t);
        }
      }
      put("");
    }
    rc = put("$end_required");
    if (rc != kTvrunOk) return put_failed(rc, "$end_required");
    if (keyed && ctx.state < kTvAfterCode) {
      tvrun$set_keys(ctx, keys.key1, keys.key2);
      tvrun$make_keyed(ctx, keys.check);
    }
    if ((rc = put("$code")) != kTvrunOk || (rc = put("")) != kTvrunOk) return put_failed(rc, "$code");
  }

  if (program$exists()) {
    QueueLinks* head = &current_program().sources;
    for (void* e = queue_first(head); e; e = queue_next(head, e)) {
      const auto* line = static_cast<const SOURCE_LINE*>(e);
      if (line->flags & (kLineSentinel | kLineIncludeFirst)) continue;
      const std::string_view text(line->text, static_cast<size_t>(line->text_length));
      const std::string_view stored = stored_text(text);
      if (starts_with_nocase(stored, "%DEBUG")) {
        result_line("$project_error | *** Warning: This code contains DEBUG statements.\n");
        return fail(status::DEBUGCODE, "");
      }
      if (!stored.empty() && stored[0] == '%') continue;
      if (!req.merge && stored.empty()) continue;
      const std::string_view out = req.merge || text.find_first_of("<>") != std::string_view::npos ? text : stored;
      if (req.build) {
        // Every line must reach the file: a line the container cannot hold
        // fails the build instead of leaving a program that runs without it.
        const int rc = put(out);
        if (rc == kTvrunItemTooLong) {
          return fail(status::STROVF, std::string(line->file_name ? line->file_name : "") + " line " +
                                          std::to_string(line->line_number) + " is longer than " +
                                          std::to_string(kTvrunMaxItem) + " characters");
        }
        if (rc != kTvrunOk) return put_failed(rc, out);
      } else {
        image.append(out);
        image.append("\r\n");
      }
    }
  }

  RunFileResult r;
  if (req.build) {
    int rc = put("");
    if (rc == kTvrunOk) rc = put("$end_code");
    if (rc != kTvrunOk) return put_failed(rc, "$end_code");
    if (ctx.state == kTvClosed) r.bytes = ctx.bytes_written;
    (void)tvrun$free(ctx);
  }
  return r;
}

RunFileResult tvrun$write_program(const RunFileWrite& req) {
  if (req.validate) return {};
  const std::string output = tvrun$output_name(req.name.empty() ? req.program_name : req.name, req.merge);
  // The output must never take the place of the program's own source.
  if (output == req.program_name || platform::file_same(output.c_str(), std::string(req.program_name).c_str()))
    return fail(status::BADFILENAME, "Output " + output + " would replace the source file");
  std::string image;
  RunFileResult r = tvrun$program_image(req, image);
  if (r.status != 0) return r;
  const int rc = platform::file_replace_contents(output.c_str(), image.data(), image.size());
  if (rc != 0) {
    char why[128];
    platform::error_text(rc, why, sizeof why);
    return fail(status::FILEERROR, "Could not write " + output + ": " + why);
  }
  r.output = output;
  return r;
}

}  // namespace tv::compiler
