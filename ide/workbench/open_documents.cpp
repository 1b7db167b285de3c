// The open documents' texts (see open_documents.h).
#include "ide/workbench/open_documents.h"

#include "ide/workbench/document.h"

namespace tv::ide {

bool OpenDocumentTexts::document_text(const std::string& path, std::string* text) {
  for (SourceDocument* doc : frame_.documents) {
    if (doc->path() != path) continue;
    *text = doc->edit().GetAllText();
    return true;
  }
  return false;
}

std::vector<FindDocumentCopy> copy_open_documents(const FrameState& frame) {
  std::vector<FindDocumentCopy> copies;
  for (SourceDocument* doc : frame.documents)
    copies.push_back({doc->path().empty() ? doc->title() : doc->path(), doc->edit().GetAllText()});
  return copies;
}

}  // namespace tv::ide
