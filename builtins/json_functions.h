// JSONUTIL$'s cached document and its operations, and the hook through which
// JSON$ reaches the cluster layer (tables/, filled at start-up). Interpreter
// thread only: the cache is process-wide and not locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::builtins {

// Makes the cached document the parse of text unless sid is the cached one
// (a serial of 0 always parses). 0, or -1 when the document is invalid.
[[nodiscard]] int json$load(std::string_view text, int64_t sid);

// Empty path: the document pretty-printed (two-space indent). Otherwise the
// node at the JSON Pointer path as text ("" none, "null", "true", "false",
// "{OBJECT}", "[ARRAY]", a string's text, a number by "%.15g"); with a value,
// a string or number node is replaced and the compact document returned.
std::string json$query(std::string_view path, std::string_view value);

// One patch operation: only "replace" with a non-empty value. 0 or -1.
[[nodiscard]] int json$patch_op(std::string_view op, std::string_view path, std::string_view value);

// Applies a patch text to the cached document: 0, 217 past 102,398
// characters, 271 for an operation that fails (earlier ones stay applied).
[[nodiscard]] int json$patch(std::string_view patch);

// Appends text as the body of a JSON string: the seven short escapes, other
// control bytes as \u00xx (readers refuse them raw), every other byte as it is.
void json$append_escaped(std::string& out, std::string_view text);

// JSON$'s hook: cluster n as JSON text into *out (every row for row < 0,
// the current row for 0, row n otherwise). 0 or 239. Null: JSON$ raises 270.
using ClusterJsonHook = int (*)(int32_t cluster, int32_t row, std::string* out);
ClusterJsonHook& cluster_json_hook();

}  // namespace tv::builtins
