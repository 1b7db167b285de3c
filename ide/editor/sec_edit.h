// SECEdit: the model of one editable text, apart from any window. It holds
// the text as lines (ide/editor/line_store.h), one attribute slot and one
// colour slot per line, the undo and redo histories, the modified and
// read-only state and a reference to its language configuration; it never
// draws. Controllers and views attach as observers and repaint from its
// messages. TVDevEdit (ide/editor/tvdev_edit.h) is the subclass TVDEV uses.
// Window thread only.
//
// Invariants:
//  (1) one attribute slot and one colour slot per line, always: every edit,
//      undo and redo inserts or removes exactly as many slots as lines.
//  (2) no line is wider than GetMaxLineLength() (2048) display columns after
//      a fresh edit or a read: insertions cut, joins split back, reads split.
//  (3) the text is bytes: valid UTF-8 is kept whole; a position is a byte
//      column on a character boundary; display columns count characters and
//      tabs (ide/editor/text_units.h).
//  (4) modified == (serial of the undo history's top, or 0 when empty) !=
//      savedMarker; a marker that can no longer be reached becomes 1.
//  (5) lines below firstStaleColorLine have valid colour runs or none.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/edit_command.h"
#include "ide/editor/edit_messages.h"
#include "ide/editor/lang_config.h"
#include "ide/editor/line_store.h"

namespace tv::ide {

// One colour run: group index in the high 16 bits, length in bytes in the
// low 16 (0 in a line's last run: to the end of the line).
using SECEditTextColor = uint32_t;
inline constexpr SECEditTextColor make_run(int group, uint32_t length) {
  return (static_cast<uint32_t>(group) << 16) | (length & 0xFFFF);
}
inline constexpr int run_group(SECEditTextColor run) { return static_cast<int>(run >> 16); }
inline constexpr uint32_t run_length(SECEditTextColor run) { return run & 0xFFFF; }

// The runs of one line, from column 0.
struct SECEditLineColor {
  std::vector<SECEditTextColor> runs;
};

// A multi-line tagged region found by the colouring.
using SECEditMLComment = SECEditLineColPair;

// A line's attribute record: 32 attribute bits and one user word. All zero
// means no record.
struct LineAttributes {
  uint32_t bits = 0;   // bit n = attribute n
  uint32_t data = 0;   // GetLineData / SetLineData
  bool empty() const { return bits == 0 && data == 0; }
};

// Attribute numbers in use.
enum LineAttribute : int {
  kAttrJumpOrigin = 14,
  kAttrSearchMark = 15,
  kAttrBookmark = 17,
  kAttrChanged = 18,
  kAttrHighlight = 19,
  kAttrError = 20,
  kAttrSuccess = 21,
};

// How an edit moved the line attribute slots, for marks kept outside the
// model (the main window's bookmark lists follow the bits through it).
struct LineSlotChange {
  enum Kind : int {
    kInserted,     // `count` slots went in before line `first`: lines from `first` on moved down by `count`
    kJoined,       // lines `first` .. `first + count` became line `first` (the ends' bits merged, those between gone)
    kReset,        // every slot was replaced: no line keeps an attribute
    kBitCleared,   // attribute `bit` was cleared on every line
  };
  Kind kind = kInserted;
  int32_t first = 0;
  int32_t count = 0;
  int bit = 0;
};

// The font and its metrics for views. The library knows the face (the
// configuration's, or the fixed-pitch face that stands in for it, see
// ide/editor/font_choice.h) and size; the metrics come from the window
// side's FontMeasurer (0 without one).
struct SECEditPresentation {
  std::string face_name;
  int32_t point_size = 0;
  int32_t cell_width = 0;        // pixels
  int32_t line_height = 0;       // pixels
  int32_t tab_glyph_width = 0;   // pixels
  int32_t blank_width = 0;       // pixels
};

class FontMeasurer {
 public:
  virtual ~FontMeasurer() = default;
  // Fills the metrics of `p` for its face and size.
  virtual void measure(SECEditPresentation* p) = 0;
};

class SECEdit : public LangConfigObserver {
 public:
  SECEdit();
  ~SECEdit() override;
  SECEdit(const SECEdit&) = delete;
  SECEdit& operator=(const SECEdit&) = delete;

  // ---- observers -----------------------------------------------------------
  void AddObserver(IObserver* observer);
  void RemoveObserver(IObserver* observer);
  // Sends to every observer except `sender`.
  void NotifyObservers(const IMessage* message, IObserver* sender = nullptr);

  // Where warnings and file errors go (silent_prompts() by default).
  void set_prompts(EditPrompts* prompts) { prompts_ = prompts ? prompts : &silent_prompts(); }
  EditPrompts& prompts() { return *prompts_; }
  void set_font_measurer(FontMeasurer* m) { measurer_ = m; }

  // ---- lifecycle and language ----------------------------------------------
  // SetLanguage (name) and, when it succeeded, ResetModel. 1 or 0.
  int InitModel(std::string_view language);
  // Empties the model: one empty line, no histories, no attributes, 22582.
  void ResetModel();
  SECEditLangConfig* GetLangConfig() const { return langConfig_.get(); }
  void SetLangConfig(std::shared_ptr<SECEditLangConfig> config);
  // The configuration registered under `name`: SetLangConfig and 22583. 1, or
  // 0 when no configuration has that name.
  virtual int SetLanguage(std::string_view name);
  const SECEditPresentation& GetPresentationState() const { return presentation_; }
  void SetPresentationState(SECEditPresentation p);
  // The presentation from the configuration's face and point size.
  void SetupFont();
  // The width of a tab that spans a whole tab stop (pixels).
  int32_t GetTabExtent(const SECEditPresentation& p) const;

  // ---- state ---------------------------------------------------------------
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool on) { modified_ = on; }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool GetOverstrike() const { return overstrike_; }
  void SetOverstrike(bool on) { overstrike_ = on; }
  void SetColoringEnabled(bool on);
  int32_t GetMaxLineLength() const { return maxLineLength_; }

  // ---- undo and redo -------------------------------------------------------
  void ClearHistory();
  // When modified, the saved state becomes unreachable (marker 1); then
  // ClearHistory.
  void ForgetHistory();
  void LogCommand(std::unique_ptr<Command> command);
  bool DoAndLog(std::unique_ptr<Command> command);
  // The command undone (or redone), or null when there was none.
  const Command* Undo();
  const Command* Redo();
  // 1 opens a group (closing an open one first); 0 closes it: a group that
  // collected nothing logs nothing.
  void GroupCommands(bool begin);
  void LogMergedCommand(std::unique_ptr<Command> command, bool newFirst);
  void UpdateModifiedFlag();
  size_t undo_count() const { return undo_.count(); }
  // The newest command of the undo history (null when empty): a controller
  // extends its last typing record in place (EditCommand::AppendTypedText).
  Command* GetUndoTop() { return undo_.top_mutable(); }
  size_t redo_count() const { return redo_.count(); }
  bool grouping() const { return grouping_; }

  // ---- text access ---------------------------------------------------------
  // Inserts text at range.start; range.end becomes the position after it. 1,
  // or 0 for an invalid position.
  int InsertText(SECEditLineColPair& range, std::string_view text);
  int InsertTextAt(int32_t line, int32_t col, std::string_view text, SECEditLineColPair* range = nullptr);
  // Deletes from (line1, col1) up to (line2, col2); col2 or line2 -1: the end
  // of line1, its line end included. 1 or 0.
  int DeleteText(int32_t line1, int32_t col1, int32_t line2, int32_t col2);
  int GetText(std::string* out, int32_t line1, int32_t col1, int32_t line2, int32_t col2) const;
  // A pointer to a range inside one line and its length, or -1.
  int32_t GetTextPointer(const char** p, int32_t line1, int32_t col1, int32_t line2, int32_t col2) const;
  // The line's text (no line end) and its length, or -1 outside the text.
  int32_t GetLineText(int32_t line, std::string_view* text) const;
  std::string_view line_text(int32_t line) const { return store_.line_text(line); }
  int32_t GetLineLength(int32_t line) const { return store_.line_length(line); }
  int32_t GetLineRawLength(int32_t line) const { return store_.raw_line_length(line); }
  int32_t GetLineCount() const { return store_.line_count(); }
  int32_t GetLastLine() const { return store_.line_count() - 1; }
  SECEditLineCol GetEndPos() const { return {GetLastLine(), GetLineRawLength(GetLastLine())}; }
  std::string GetAllText() const { return store_.all_bytes(); }
  // ResetModel, the text at the start, the histories forgotten, modified.
  void SetText(std::string_view text);
  bool IsValidPosition(int32_t line, int32_t col, bool anywhere = false) const;
  int32_t GetIndentLength(int32_t line) const;
  bool IsLineBlank(int32_t line) const;
  int64_t PositionToOffset(int32_t line, int32_t col) const { return store_.offset_of({line, col}); }
  void OffsetToPosition(int64_t offset, int32_t* line, int32_t* col) const;
  std::string GetNewlineString() const { return std::string(1, store_.primary()); }
  std::string GetNewlineLeadString() const {
    return store_.leading() ? std::string(1, store_.leading()) : std::string();
  }
  // The line break inserted by the model (lead + primary).
  std::string line_break() const { return store_.line_break(); }
  // The line ends a text read from a file keeps for its new lines.
  void set_line_ends(char primary, char leading) {
    store_.set_primary(primary);
    store_.set_leading(leading);
  }
  // 0 blank or tab (when separateBlanks), 1 byte above 127 or a delimiter,
  // 2 word character.
  int GetCharClass(unsigned char c, bool separateBlanks) const;
  // The length of the token that starts at text[0] (0 for a delimiter).
  size_t FindTokenEnd(std::string_view text) const;
  // The column moved back to the first byte of its character.
  int32_t AlignColumn(int32_t line, int32_t col) const;
  int32_t tab_size() const;

  // ---- columns and tabs ----------------------------------------------------
  // toCharacters 0: byte column -> display column; 1: display -> byte
  // column (clamped to the end; inside a tab: the tab's column, and its
  // display start in *tabStart).
  int32_t ConvertColumn(int32_t col, bool toCharacters, int32_t line, int32_t* tabStart = nullptr) const;
  int32_t ConvertColumnInString(std::string_view text, int32_t col, bool toCharacters,
                                int32_t* tabStart = nullptr) const;
  std::string BuildIndent(int32_t count, SECEditLineCol position, bool respectReplaceTabs) const;
  virtual int32_t GetTabWidthAt(SECEditLineCol position) const;
  virtual int InsertTab(int32_t line, int32_t col);
  // 187 (tab) and 183 (blank): the characters drawn for shown white space.
  uint32_t GetWhitespaceGlyph(bool isTab) const { return isTab ? 187 : 183; }

  // Splits lines wider than the maximum in [firstLine, lastLine] (-1: the
  // last). doSplit false: only whether there is one.
  bool SplitLongLines(bool doSplit, int32_t firstLine, int32_t lastLine);

  // ---- files ---------------------------------------------------------------
  virtual int ReadFile(const std::string& path);
  int WriteFile(const std::string& path);

  // ---- line attributes -----------------------------------------------------
  bool TestLineAttribute(int32_t line, int bit) const;
  void SetLineAttribute(int32_t line, int bit, bool on);
  virtual void ToggleLineAttribute(int32_t line, int bit);
  void ClearLineAttribute(int bit);
  int32_t FindLineWithAttribute(int32_t fromLine, int bit, bool forward) const;
  int32_t CountLinesWithAttribute(int bit) const;
  uint32_t GetLineData(int32_t line) const;
  uint32_t SetLineData(int32_t line, uint32_t word);
  // The record itself (null outside the text).
  LineAttributes* GetLineAttributes(int32_t line);
  void RemoveLineAttributes(int32_t line);
  void InsertLineAttributeSlots(int32_t at, int32_t count);
  void RemoveLineAttributeSlots(int32_t first, int32_t last);
  virtual void OnLineAttributesRemoved(int32_t line, const LineAttributes& record);
  // After every change of the slots' places (edits, undo, redo, reset,
  // read, a bit cleared everywhere).
  virtual void OnLineSlotsChanged(const LineSlotChange& change);
  size_t attribute_slot_count() const { return lineAttributes_.size(); }
  size_t color_slot_count() const { return lineColors_.size(); }

  // ---- colouring -----------------------------------------------------------
  // The runs of a line, or null (colouring off, no such line). Valid until
  // the model changes or the next GetLineColor call.
  virtual const SECEditLineColor* GetLineColor(int32_t line);
  virtual void ComputeLineColor(int32_t line, int32_t startColumn);
  // Whether text[col] of the line lies in a single-line tagged region (ends
  // included; column 0 never does), with the region's columns.
  bool IsInTag(SECEditLineCol position, int32_t* start, int32_t* end);
  // The next single-line tagged region from *col on; false when none.
  bool FindNextTag(int32_t line, int32_t* col, int32_t* end);
  const std::vector<SECEditMLComment>& ml_comments() const { return mlComments_; }
  int32_t first_stale_color_line() const { return firstStaleColorLine_; }

  // LookupKeyword: the configuration's answer for a token; a language model
  // adds its own rules. `rest` is the line from the token on.
  virtual int LookupKeyword(std::string_view token, std::string_view rest, int* group) const;

  // The update handler of the language configuration's messages.
  void OnLangConfigChanged(SECEditLangConfig* config, uint32_t code) override;

 protected:
  // The colouring steps; a language model may replace single ones.
  struct ColorState {
    int32_t line = 0;
    std::string_view text;          // the whole line
    size_t pos = 0;                 // the next byte to colour
    uint32_t pending = 0;           // bytes of the pending plain run
    SECEditLineColor* out = nullptr;
  };
  virtual size_t ColorToken(ColorState& s, size_t token_length);
  virtual bool ColorKeyword(ColorState& s, size_t token_length, size_t* consumed);
  virtual bool ColorTag(ColorState& s, size_t* consumed);
  virtual bool ColorOperator(ColorState& s, size_t* consumed);
  virtual const TagRecord* FindTagAt(std::string_view text, int which) const;
  virtual size_t ColorMultiLineTag(ColorState& s, const TagRecord& tag);
  virtual size_t ColorSingleLineTag(ColorState& s, const TagRecord& tag);
  virtual void FlushTextRun(ColorState& s);
  // The end of a region opened by `tag` whose begin tag ends at `from`.
  virtual SECEditLineCol FindTagEnd(const TagRecord& tag, SECEditLineCol from) const;

  // Drops every cached run and recorded comment.
  void empty_color_cache();
  void discard_line_color(int32_t line);
  SECEditLineColor* color_slot(int32_t line);
  // The cached runs of a line, or null.
  SECEditLineColor* cached_color(int32_t line) {
    return line >= 0 && static_cast<size_t>(line) < lineColors_.size() ? lineColors_[static_cast<size_t>(line)].get()
                                                                        : nullptr;
  }
  // Stores runs for a line (replacing what it had).
  void store_line_color(int32_t line, std::vector<SECEditTextColor> runs);
  // Reads the bytes of a file into the model (the model's ReadFile steps
  // after opening and reading): ResetModel keeping the language, the
  // text's own line ends, slots, 22582, SplitLongLines. Returns whether
  // lines were split.
  bool load_text(std::string_view bytes);
  // Reads a whole file; 0 or an errno value.
  int read_whole_file(const std::string& path, std::string* out);
  bool line_too_long(int32_t line) const;

 private:
  friend class EditCommand;
  friend class SECEditCompositeCommand;

  // The model's own handling of a command just done or undone.
  void apply_update(EditCommand& command);
  // Drops recorded comments from the first that ends at or after p.
  void drop_ml_comments_from(SECEditLineCol p);
  // Brings the multi-line comments up to date from firstStaleColorLine to e.
  void update_ml_comments(int32_t e);
  // The recorded comment whose inner lines hold `line`, or null.
  const SECEditMLComment* comment_inside(int32_t line) const;
  bool at_indent(int32_t line, int32_t col) const;
  void deliver(EditCommand& command);
  uint64_t top_serial() const;
  void push_undo(std::unique_ptr<Command> command);
  void close_group();
  int32_t cut_column(int32_t line) const;

  std::vector<IObserver*> observers_;
  CommandRing undo_;
  CommandRing redo_;
  bool splitting_ = false;
  Command* currentCommand_ = nullptr;
  void* dragSource_ = nullptr;
  int32_t coloringEnabled_ = 1;
  LineStore store_;
  std::vector<SECEditMLComment> mlComments_;
  std::vector<std::unique_ptr<SECEditLineColor>> lineColors_;
  std::vector<LineAttributes> lineAttributes_;
  bool modified_ = false;
  bool readOnly_ = false;
  bool overstrike_ = false;
  bool grouping_ = false;
  int32_t maxLineLength_ = 2048;
  int32_t firstStaleColorLine_ = 0;
  std::unique_ptr<SECEditCompositeCommand> openGroup_;
  uint64_t savedMarker_ = kMarkerEmpty;
  SECEditPresentation presentation_;
  std::shared_ptr<SECEditLangConfig> langConfig_;
  bool atIndent_ = false;
  // No line from endScanFrom_ on holds the end tag of endScanTag_: what a
  // search for the end of an unclosed multi-line region found, kept in step
  // with the edits, so a keystroke above such a region does not scan the
  // whole text again.
  mutable const TagRecord* endScanTag_ = nullptr;
  mutable int32_t endScanFrom_ = INT32_MAX;
  EditPrompts* prompts_;
  FontMeasurer* measurer_ = nullptr;

 public:
  void* dragSource() const { return dragSource_; }
  void set_dragSource(void* controller) { dragSource_ = controller; }
};

}  // namespace tv::ide
