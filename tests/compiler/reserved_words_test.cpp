// The reserved-word table: every word of the vocabulary is found with its id,
// class, expression code and statement flag; other texts are not words.
#include "compiler/reserved_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/symbol_table.h"

namespace tv::compiler {
namespace {

struct WordDef {
  const char* name;
  int id;
  WordClass cls;
  int code;
  int flag;
};

constexpr WordDef kAll[] = {
#define TV_RESERVED_WORD(name, id, cls, code, flag) {name, id, cls, code, flag},
#include "compiler/reserved_words.inc"
#undef TV_RESERVED_WORD
};

TEST(ReservedWords, EveryWordIsFoundWithItsFields) {
  for (const auto& w : kAll) {
    SCOPED_TRACE(w.name);
    const KEYWORD_REC* rec = nullptr;
    ASSERT_TRUE(keyword$find(w.name, &rec));
    EXPECT_EQ(rec->view(), w.name);
    EXPECT_EQ(rec->id, w.id);
    EXPECT_EQ(rec->word_class, w.cls);
    EXPECT_EQ(rec->expr_code, w.code);
    EXPECT_EQ(rec->stmt_flag, w.flag);
  }
}

TEST(ReservedWords, IdRangesByClass) {
  std::set<int> statement_ids, option_ids, function_ids, sysvar_ids;
  for (const auto& w : kAll) {
    SCOPED_TRACE(w.name);
    switch (w.cls) {
      case kOption: EXPECT_LE(w.id, 206); option_ids.insert(w.id); break;
      case kStatement: EXPECT_GE(w.id, 207); EXPECT_LE(w.id, 340); statement_ids.insert(w.id); break;
      case kFunction:
        EXPECT_GE(w.id, 341);
        EXPECT_LE(w.id, 549);
        EXPECT_EQ(w.code >= 206 && w.code <= 224, false);
        function_ids.insert(w.id);
        break;
      case kSystemVariable: EXPECT_GE(w.id, 555); EXPECT_LE(w.id, 573); sysvar_ids.insert(w.id); break;
      case kLogical: EXPECT_GE(w.id, 550); EXPECT_LE(w.id, 554); break;
      case kNot: EXPECT_EQ(w.id, 574); break;
    }
  }
  EXPECT_EQ(option_ids.size(), 207u);
  EXPECT_EQ(statement_ids.size(), 134u);
  EXPECT_EQ(function_ids.size(), 208u);
  EXPECT_EQ(sysvar_ids.size(), 19u);
}

TEST(ReservedWords, NamedFacts) {
  struct Case {
    const char* word;
    int id;
    int cls;
    int code;
    int flag;
  } cases[] = {
      {"ABORT", 207, kStatement, 23, 1}, {"YIELD", 340, kStatement, 23, 1},
      {"STRUCT", 221, kStatement, 23, 1}, {"CLUSTER", 221, kStatement, 23, 1},
      {"RESEQ", 304, kStatement, 23, 1}, {"TYPE", 188, kOption, 23, 0},
      {"STRING", 173, kOption, 23, 1},   {"OBJECT", 56, kOption, 23, 1},
      {"TABLE", 174, kOption, 23, 1},    {"ZONEWIDTH", 206, kOption, 23, 0},
      {"MID", 459, kFunction, 88, 1},    {"MID$", 459, kFunction, 88, 0},
      {"COS", -1, kFunction, 0, 0},      {"SPEC", -1, kFunction, 226, 0},
      {"AND", 550, kLogical, 15, 0},     {"OR", 553, kLogical, 16, 0},
      {"XOR", 554, kLogical, 18, 0},     {"EQV", 551, kLogical, 19, 0},
      {"IMP", 552, kLogical, 20, 0},     {"NOT", 574, kNot, 17, 0},
      {"_BACK", 555, kSystemVariable, 206, 0}, {"_ELAPSED", 573, kSystemVariable, 224, 0},
      {"_REPLY$", 567, kSystemVariable, 218, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const KEYWORD_REC* rec = nullptr;
    ASSERT_TRUE(keyword$find(c.word, &rec));
    if (c.id >= 0) {
      EXPECT_EQ(rec->id, c.id);
    }
    EXPECT_EQ(rec->word_class, c.cls);
    EXPECT_EQ(rec->expr_code, c.code);
    EXPECT_EQ(rec->stmt_flag, c.flag);
  }
}

TEST(ReservedWords, NonWordsAreNotFound) {
  for (const char* text : {"", "A", "PRIN", "PRINTS", "print", "MID$$", "_FOO", "ZZZZ", "AAAA", "9"}) {
    SCOPED_TRACE(text);
    const KEYWORD_REC* rec = nullptr;
    EXPECT_FALSE(keyword$find(text, &rec));
    EXPECT_EQ(rec, nullptr);
  }
}

TEST(ReservedWords, TableIsSortedAndNamesAreListed) {
  const KeywordTable& t = keyword_table();
  EXPECT_EQ(t.count, static_cast<int32_t>(std::size(kAll)));
  for (int i = 1; i < t.count; ++i) {
    auto* a = reinterpret_cast<const KEYWORD_REC*>(t.area + t.index[i - 1]);
    auto* b = reinterpret_cast<const KEYWORD_REC*>(t.area + t.index[i]);
    EXPECT_LT(symtab$compare(a->view(), b->view()), 0) << a->view() << " " << b->view();
  }
  std::string name;
  int code = -1;
  EXPECT_EQ(keyword$name(name, 0, code), kStatement);
  EXPECT_EQ(name, "ABORT");
  EXPECT_EQ(code, 23);
  EXPECT_EQ(keyword$name(name, t.count, code), -1);
}

}  // namespace
}  // namespace tv::compiler
