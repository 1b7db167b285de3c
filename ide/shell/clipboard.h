// The X clipboard of the editor (wxClipboard): text goes out as UTF-8 (the
// controller has made it UTF-8 already) and a column block also under the
// target "MSDEVColumnSelect", which tells a paste to insert it as a block.
// Window thread only.
#pragma once

#include "ide/editor/edit_viewport.h"

namespace tv::ide::shell {

// The name of the column-block clipboard format (an X selection target).
inline constexpr const char* kColumnSelectFormat = "MSDEVColumnSelect";

class WxClipboard : public EditClipboard {
 public:
  void set(const EditClipData& data) override;
  bool has_text() const override;
  bool get(EditClipData* out) override;
};

}  // namespace tv::ide::shell
