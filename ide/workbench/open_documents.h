// The open documents as the include scanner, the routine index and Find in
// Files read them: their current texts by path, and the copies a search
// takes when it starts (the worker never reads a model the window thread
// edits). Window thread only.
#pragma once

#include <string>
#include <vector>

#include "ide/workbench/find_in_files.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/source_index.h"

namespace tv::ide {

// The texts of the frame's documents by exact path.
class OpenDocumentTexts final : public OpenTexts {
 public:
  explicit OpenDocumentTexts(const FrameState& frame) : frame_(frame) {}
  bool document_text(const std::string& path, std::string* text) override;

 private:
  const FrameState& frame_;
};

// Copies of every open document's path (its title when it has none) and
// text, in opening order.
[[nodiscard]] std::vector<FindDocumentCopy> copy_open_documents(const FrameState& frame);

}  // namespace tv::ide
