// TVDevEdit: the edit model TVDEV's documents and output panes use. It adds
// to SECEdit the habits of the language: how a source file is read (UTF-16
// refused, non-UTF-8 bytes replaced, long lines split, each with its notice),
// the tab stops 2, 4, 6, 8, 10, 18, 26, ..., the "Function" colouring rule,
// whole-line highlight, error and success colours, and the word helpers.
// The bookmark and search-mark lists of the main window are kept by the
// window side through the BookmarkLists interface. Window thread only.
#pragma once

#include <string>
#include <string_view>

#include "ide/editor/sec_edit.h"

namespace tv::ide {

// The main window's bookmark and search-mark lists, as the model sees them.
class BookmarkLists {
 public:
  virtual ~BookmarkLists() = default;
  // bit 17 (bookmark) or 15 (search mark): an entry for the model's line
  // was added (adding true) or removed.
  virtual void line_mark_changed(SECEdit* model, int32_t line, int bit, bool adding) = 0;
  // The model is going away: every entry naming it, and the jump origin
  // when it names it, are dropped.
  virtual void model_destroyed(SECEdit* model) = 0;
  // The model's line slots moved (SECEdit::OnLineSlotsChanged): entries
  // naming the model follow their lines, so every entry's line carries its
  // bit whatever edit, undo or redo ran.
  virtual void line_slots_changed(SECEdit* /*model*/, const LineSlotChange& /*change*/) {}
};

class TVDevEdit : public SECEdit {
 public:
  TVDevEdit() = default;
  ~TVDevEdit() override;

  // The notices of ReadFile, exactly.
  static constexpr const char* kUnicodeMessage = "%s is a Unicode file; we cannot read Unicode files at this time";
  static constexpr const char* kLongLineMessage =
      "This file has been modified by TVDEV.\nSome lines were longer than %d characters and were split up.";
  static constexpr const char* kNonStandardMessage =
      "This file has been modified by TVDEV.\nNon-standard text was changed or highlighted with a ` mark.";

  int SetLanguage(std::string_view name) override;
  const SECEditLineColor* GetLineColor(int32_t line) override;
  int LookupKeyword(std::string_view token, std::string_view rest, int* group) const override;
  int ReadFile(const std::string& path) override;
  int32_t GetTabWidthAt(SECEditLineCol position) const override;
  int InsertTab(int32_t line, int32_t col) override;
  void ToggleLineAttribute(int32_t line, int bit) override;
  void OnLineSlotsChanged(const LineSlotChange& change) override;

  // Attribute 19 on or off; a cleared line is coloured again and repainted.
  void SetLineHighlight(int32_t line, bool on);
  // One tab, or two blanks when the configuration replaces tabs.
  int InsertIndentStep(int32_t line, int32_t col);
  // isSourceFile / isHtmlFile from the path's extension.
  void SetFileKind(const std::string& path);
  bool is_source_file() const { return isSourceFile_; }
  bool is_html_file() const { return isHtmlFile_; }
  // "tmp" counts as a source extension while TVDEV runs in edit mode.
  void set_edit_mode(bool on) { edit_mode_ = on; }
  // The profile's "allow_ascii_binary": bytes that are not UTF-8 are kept.
  void set_allow_ascii_binary(bool on) { allow_ascii_binary_ = on; }
  void set_bookmark_lists(BookmarkLists* lists) { lists_ = lists; }

  // Word extraction (classes of GetCharClass with blanks separated).
  // ExtractWordBefore: the run of one class that ends at endColumn.
  bool ExtractWordBefore(std::string_view text, int32_t line, int32_t endColumn, int32_t* resultLine,
                         int32_t* resultColumn, std::string* result) const;
  // GetWordAt: the run before (after 0) or from (after 1) the position; a
  // line break between lines. False when the position is not in the text.
  bool GetWordAt(std::string* result, int32_t line, int32_t column, bool after, int32_t* resultLine,
                 int32_t* resultColumn) const;
  // GetWordSpan: the word under the cursor and its columns; false for none.
  bool GetWordSpan(int32_t line, int32_t column, int32_t* startColumn, int32_t* endColumn) const;

  int highlight_group() const { return highlightGroup_; }
  int error_group() const { return errorGroup_; }
  int success_group() const { return successGroup_; }

 private:
  int highlightGroup_ = -1;
  int errorGroup_ = -1;
  int successGroup_ = -1;
  bool isSourceFile_ = false;
  bool isHtmlFile_ = false;
  bool edit_mode_ = false;
  bool allow_ascii_binary_ = false;
  BookmarkLists* lists_ = nullptr;
};

}  // namespace tv::ide
