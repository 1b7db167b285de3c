// The parameter records of two channel-layer operations, an open beside its
// name (OpenRequest) and one channel-control item (ControlArgument). They are
// plain data over standard types, kept here below both the channel layer
// (channels/, which serves the operations and names them channels::OpenRequest
// and channels::ControlArgument) and the table layer (tables/, which calls
// them through its channel link), so neither has to reach the other for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

// The parameters of an open beside the name.
struct OpenRequest {
  int mode = 0;            // 0 input, 1 outin, 2 output, ... 11
  int lock = 0;            // bit 0: exclusive access
  int options = 0;         // runtime::kOpen* bits
  int fetch_timeout = 0;   // seconds, URL fetches
  int open_value = 0;
  std::string_view def;    // default specification (must outlive the channel)
  std::string_view data, headers, verb, password, referrer;
  bool temporary = false;  // create a new private file; an existing one answers 303
};

// The argument of one channel-control operation: `value` is the number set or
// asked (a cell), `text` the string set or asked, `extra` the second string of
// the named attribute items (73 the answer, 75 the value).
struct ControlArgument {
  int32_t value = 0;
  int64_t wide = 0;  // item 32: the block's address
  std::string text;
  std::string extra;
  std::string_view extra_view;  // item 73: the device's own bytes instead of `extra` (see interp::ControlArg)
  bool extra_is_view = false;
};

}  // namespace tv::runtime
