// Language configurations: how the editor colours and indents one kind of
// text (colour groups, string and comment tags, character classes, keywords,
// editor settings, font), the four configurations TVDEV ships, and the
// registry through which an edit model finds a configuration by its name.
// Callers: the edit models (ide/editor/sec_edit.h), the language files
// (ide/editor/lang_config_file.h) and, later, the application's start-up.
// Window thread only: a configuration and its observers are not locked.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tv::ide {

class SECEditLangConfig;

// An RGB colour of a configuration: red in the low byte, then green, blue.
inline constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// One colour group; its index in the configuration's list is its number.
struct ColorGroup {
  std::string name;                 // display name, e.g. "Keyword"
  uint32_t foreground = 0;          // RGB, red in the low byte
  uint32_t background = 0xFFFFFF;   // RGB
  bool fore_automatic = false;      // the drawing side uses its default foreground
  bool back_automatic = false;      // ... and background
  bool configurable = true;         // offered in the font-and-colour dialog
  uint16_t word = 0;                // 0 in every shipped configuration
  bool operator==(const ColorGroup&) const = default;
};

// A tagged region: a string or a comment.
struct TagRecord {
  std::string begin;    // begin tag
  std::string end;      // end tag; empty: the region ends at the end of its line
  std::string escape;   // escape characters ("" for none)
  int16_t group = 0;    // colour group index
  bool multi_line = false;
  bool operator==(const TagRecord&) const = default;
};

// The character classes of IsCharInClass.
enum CharClassId : int { kKWStartChars = 0, kKWMiddleChars = 1, kKWEndChars = 2, kDelimiters = 3, kOperators = 4 };

// Observers of a configuration: the models that use it. Codes as in
// ide/editor/edit_messages.h (22583 colours changed, 22575 font changed).
class LangConfigObserver {
 public:
  virtual ~LangConfigObserver() = default;
  virtual void OnLangConfigChanged(SECEditLangConfig* config, uint32_t code) = 0;
};

class SECEditLangConfig {
 public:
  SECEditLangConfig() = default;
  SECEditLangConfig(const SECEditLangConfig&) = delete;
  SECEditLangConfig& operator=(const SECEditLangConfig&) = delete;

  // The contents as a value, for copies, comparisons and the file form.
  struct Contents {
    std::vector<ColorGroup> groups;
    // Tag map in name order; an entry without a record (has_record false)
    // says that a longer begin tag starts with this name ("/" for "//").
    struct Tag {
      std::string name;
      bool has_record = false;
      TagRecord record;
      bool operator==(const Tag&) const = default;
    };
    std::vector<Tag> tags;
    bool match_case = true, show_whitespace = false, replace_tabs = false, virtual_whitespace = false;
    int32_t tab_size = 4;
    bool auto_indent = false;
    std::string face_name;            // at most 32 bytes
    int32_t point_size = 10;
    int32_t style_italic = 0, style_bold = 0;   // stored, never reported
    std::array<std::string, 5> classes;         // by CharClassId
    std::vector<std::pair<std::string, int16_t>> keywords;   // as stored, in load order
    bool operator==(const Contents&) const = default;
  };

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // Replaces the whole configuration and rebuilds its lookup tables.
  void Load(Contents contents);
  const Contents& contents() const { return c_; }

  // BuiltinGroup: the index of "Text" (0), "Text Selection" (1), "Number" (2)
  // or "Operator" (3); 0 when the configuration lacks the group.
  int BuiltinGroup(int id) const { return id >= 0 && id < 4 ? builtin_[id] : 0; }
  int GetGroupCount() const { return static_cast<int>(c_.groups.size()); }
  const ColorGroup& GetGroup(int index) const { return c_.groups[static_cast<size_t>(index)]; }
  // The index of the group named `name` (exact), or -1.
  int FindGroup(std::string_view name) const;

  int32_t GetTabSize() const { return c_.tab_size; }
  bool GetReplaceTabs() const { return c_.replace_tabs; }
  bool GetShowWhitespace() const { return c_.show_whitespace; }
  bool GetMatchCase() const { return c_.match_case; }
  bool GetAutoIndent() const { return c_.auto_indent; }
  bool GetVirtualWhitespace() const { return c_.virtual_whitespace; }
  const std::string& GetFaceName() const { return c_.face_name; }
  int32_t GetPointSize() const { return c_.point_size; }

  bool IsCharInClass(unsigned char c, int cls) const { return (class_bits_[c] >> cls) & 1; }

  // LookupKeyword: the token's group: a keyword as written, else (MatchCase
  // off) its lower-case form, else the "Number" group when it begins with a
  // digit. Returns the token's length when it is coloured, else 0.
  int LookupKeyword(std::string_view token, int* group) const;

  // FindTagAt: the tag whose begin tag starts at text[0]: the map is looked up
  // with one character more at a time while it answers "a longer tag begins
  // like this". `which`: 0 any tag, 1 single-line only, 2 multi-line only.
  const TagRecord* FindTagAt(std::string_view text, int which = 0) const;
  // Whether any tag of the configuration is multi-line, and their records.
  const std::vector<const TagRecord*>& multi_line_tags() const { return ml_tags_; }
  // GetEscapeChars: the escape characters of the tags (their union).
  const std::string& GetEscapeChars() const { return escapes_; }

  // Observers: the models on this configuration.
  void AddObserver(LangConfigObserver* observer);
  void RemoveObserver(LangConfigObserver* observer);
  // Sends `code` (22583 or 22575) to every observer.
  void NotifyObservers(uint32_t code);

 private:
  void rebuild();

  std::string name_;
  Contents c_;
  std::array<int, 4> builtin_{0, 0, 0, 0};
  std::unordered_map<std::string_view, int> group_index_;
  std::array<uint8_t, 256> class_bits_{};
  std::array<bool, 256> tag_first_{};
  std::unordered_map<std::string_view, int> tag_map_;   // name -> index into c_.tags
  std::vector<const TagRecord*> ml_tags_;
  std::string escapes_;
  std::deque<std::string> keyword_store_;          // owns the lower-case forms
  std::unordered_map<std::string_view, int16_t> keyword_exact_;
  std::unordered_map<std::string_view, int16_t> keyword_lower_;
  std::vector<LangConfigObserver*> observers_;
};

// The shipped configurations, by resource number: 130 (source files), 152
// (source files without keyword colours), 151 (other files), 173 (the output
// panes). Another number gives nullptr.
[[nodiscard]] std::unique_ptr<SECEditLangConfig> MakeShippedLanguage(int resource);
// The name each is registered under: "Tarvex" (130 and 152), "NonTV" (151),
// "outbar" (173).
[[nodiscard]] const char* shipped_language_name(int resource);

// The configurations registered by name. "Default", when nobody registered
// it, answers a plain configuration (151's contents), so a model reset
// without a language always has one.
class LanguageRegistry {
 public:
  static LanguageRegistry& instance();
  void Register(const std::string& name, std::shared_ptr<SECEditLangConfig> config);
  void Unregister(const std::string& name);
  [[nodiscard]] std::shared_ptr<SECEditLangConfig> Find(std::string_view name);

 private:
  std::vector<std::pair<std::string, std::shared_ptr<SECEditLangConfig>>> entries_;
  std::shared_ptr<SECEditLangConfig> default_;
};

}  // namespace tv::ide
