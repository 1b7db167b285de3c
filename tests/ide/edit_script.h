// A script of edits run on a TVDevEdit and on a plain std::string oracle in
// step: insertions, deletions, undo, redo, groups and line marks, decoded
// from bytes. After every step the texts are equal and there is one
// attribute slot and one colour slot per line; at the end, undoing
// everything gives the bytes the history's oldest state had. Used by the
// libFuzzer target fuzz/edit_script_fuzz.cpp and the random test of
// tests/ide/edit_script_test.cpp. Returns "" or a description of the first
// difference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/editor.h"

namespace tv::ide::testing {

class EditScript {
 public:
  explicit EditScript(std::string_view initial) {
    // An empty, unmodified model; the initial text is the first edit.
    model_.InitModel("Tarvex");
    SECEditLineColPair r{{0, 0}, {0, 0}, 0};
    if (model_.InsertText(r, initial) == 1) {
      logged(text_);
      text_.assign(initial);
    }
  }

  // Runs the script; "" when model and oracle agreed throughout.
  std::string run(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto next = [&]() -> uint32_t { return i < size ? data[i++] : 0; };
    while (i < size) {
      const uint32_t op = next() % 8;
      if (op <= 2) {
        insert(next(), next(), next());
      } else if (op == 3) {
        erase(next(), next(), next(), next());
      } else if (op == 4) {
        undo();
      } else if (op == 5) {
        redo();
      } else if (op == 6) {
        group(next() & 1);
      } else {
        const int32_t line = static_cast<int32_t>(next()) % model_.GetLineCount();
        model_.ToggleLineAttribute(line, kAttrBookmark);
      }
      if (std::string e = check(); !e.empty()) return e;
    }
    // Undo everything: the oldest state the history holds.
    while (model_.Undo()) {
    }
    close_group();
    while (!undo_before_.empty()) undo();
    if (model_.GetAllText() != text_) return "undo-all: model and oracle differ";
    if (!evicted_ && text_ != base_) return "undo-all did not give the original bytes";
    if (!evicted_ && model_.IsModified()) return "undo-all left the text modified";
    return check();
  }

 private:
  static constexpr size_t kRing = 256;

  int64_t offset(int32_t line, int32_t col) const { return model_.PositionToOffset(line, col); }
  SECEditLineCol pick(uint32_t a, uint32_t b) const {
    const int32_t line = static_cast<int32_t>(a) % model_.GetLineCount();
    const int32_t len = model_.GetLineLength(line);
    return {line, model_.AlignColumn(line, static_cast<int32_t>(b) % (len + 1))};
  }

  void logged(const std::string& before) {
    if (group_open_) {
      group_logged_ = true;
      return;
    }
    undo_before_.push_back(before);
    if (undo_before_.size() > kRing) {
      undo_before_.erase(undo_before_.begin());
      evicted_ = true;
    }
    redo_after_.clear();
  }

  void insert(uint32_t a, uint32_t b, uint32_t what) {
    static const char* const kPieces[] = {"x", "print ", "\r\n", "ab\r\ncd", "\t", "é", "\"s\" ! c", "  ", "€\r\n"};
    const std::string_view piece = kPieces[what % std::size(kPieces)];
    const SECEditLineCol p = pick(a, b);
    // Lines stay well below the width where the model cuts them.
    // (4 display columns a byte at most: a tab.)
    if ((model_.GetLineLength(p.line) + piece.size()) * 4 > 1800) return;
    const std::string before = text_;
    SECEditLineColPair r{p, p, 0};
    if (model_.InsertText(r, piece) != 1) return;
    text_.insert(static_cast<size_t>(offset(p.line, p.col)), piece);
    logged(before);
  }

  void erase(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    SECEditLineCol p = pick(a, b);
    SECEditLineCol q = pick(c, d);
    if (q < p) std::swap(p, q);
    const int64_t from = offset(p.line, p.col), to = offset(q.line, q.col);
    const int32_t joined = p.col + (model_.GetLineLength(q.line) - q.col);
    if (joined * 4 > 1800 || from == to) return;
    const std::string before = text_;
    if (model_.DeleteText(p.line, p.col, q.line, q.col) != 1) return;
    text_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    logged(before);
  }

  void close_group() {
    if (!group_open_) return;
    group_open_ = false;
    if (group_logged_) logged(group_before_);
  }

  void undo() {
    close_group();
    (void)model_.Undo();
    if (undo_before_.empty()) return;
    redo_after_.push_back(text_);
    text_ = undo_before_.back();
    undo_before_.pop_back();
  }

  void redo() {
    close_group();
    (void)model_.Redo();
    if (redo_after_.empty()) return;
    undo_before_.push_back(text_);
    if (undo_before_.size() > kRing) {
      undo_before_.erase(undo_before_.begin());
      evicted_ = true;
    }
    text_ = redo_after_.back();
    redo_after_.pop_back();
  }

  void group(bool begin) {
    model_.GroupCommands(begin);
    close_group();
    if (begin) {
      group_open_ = true;
      group_logged_ = false;
      group_before_ = text_;
    }
  }

  std::string check() const {
    if (model_.GetAllText() != text_) return "texts differ";
    const size_t lines = static_cast<size_t>(model_.GetLineCount());
    if (model_.attribute_slot_count() != lines) return "attribute slots do not follow the lines";
    if (model_.color_slot_count() != lines) return "colour slots do not follow the lines";
    return "";
  }

  TVDevEdit model_;
  std::string text_;
  std::string base_;
  std::vector<std::string> undo_before_;
  std::vector<std::string> redo_after_;
  bool group_open_ = false;
  bool group_logged_ = false;
  std::string group_before_;
  bool evicted_ = false;
};

}  // namespace tv::ide::testing
