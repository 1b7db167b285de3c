// Screen-form definitions: screen texts parsed into their records, texts
// that fail with 325, defaults with number alignment, display attributes
// and the joined answer.
#include "console/screen_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::console {
namespace {

// A record's items: literals as themselves, positions as {class} with U or
// L for the case bits, the end as "$".
std::string items(const SformField& f) {
  std::string out;
  for (const SformItem& it : f.items) {
    if (it.bits & SformItem::kEnd) out += "$";
    else if (it.bits & SformItem::kLiteral) out += char(it.ch);
    else
      out += "{" + std::to_string(it.cls) + ((it.bits & SformItem::kUpper) ? "U" : "") +
             ((it.bits & SformItem::kLower) ? "L" : "") + "}";
  }
  return out;
}

SformChain parse_ok(const char* text) {
  SformChain chain;
  EXPECT_EQ(sform$parse(chain, text), 0) << text;
  return chain;
}

TEST(ScreenForms, Fields) {
  struct Case {
    const char* text;
    const char* field;  // items of the first field's record
    int positions;
    int decimal;
  } const cases[] = {
      {"Qty <bold:###> units", "{25}{25}{25} units$", 3, -1},
      {"<@@#>", "{31}{31}{9}$", 3, -2},
      {"<#@>", "{9}{31}$", 2, -2},
      {"<digits:##.##>", "{9}{9}.{9}{9}$", 4, -2},
      {"<###.##>", "{25}{25}{25}{0}{25}{25}$", 6, 3},
      {"<##.>", "{25}{25}{0}$", 3, 2},
      {"<#.#.#>", "{25}.{25}.{25}$", 3, -2},
      {"<decimal \",\":##,##>", "{25}{25}{0}{25}{25}$", 5, 2},
      {"<##-##>", "{25}{25}-{25}{25}$", 4, -1},
      {"<ucase: @@ ^~#>", " {31U}{31U} {31U}#$", 3, -2},  // a blank in the picture is a literal,
      {"<lcase,letters:@^>", "{5L}{5U}$", 2, -2},
      {"<Req , NoEcho:@>", "{31}$", 1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SformChain chain = parse_ok(c.text);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(items(chain[1]), c.field);
    EXPECT_EQ(chain[1].input_positions, c.positions);
    EXPECT_EQ(chain[1].decimal_position, c.decimal);
  }
}

TEST(ScreenForms, Records) {
  SformChain chain = parse_ok(
      "Name ~<1~>: <req,ucase,at 3, 10:@@@@> Age: <aj,valid \"INTEGER; ALLOW 1 TO 120\":###> Note <noback:@>");
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(items(chain[0]), "Name <1>: $");
  EXPECT_EQ(items(chain[1]), "{31U}{31U}{31U}{31U} Age: $");
  EXPECT_EQ(chain[1].option_bits, SformField::kReq | SformField::kFirst | SformField::kNoAttrWord);
  EXPECT_EQ(chain[1].row, 3);
  EXPECT_EQ(chain[1].column, 10);
  EXPECT_EQ(chain[2].jump_bits, SformField::kAutoJump);
  EXPECT_EQ(chain[2].valid_rule, "INTEGER; ALLOW 1 TO 120");
  EXPECT_EQ(chain[2].option_bits, SformField::kValid | SformField::kNoAttrWord);
  EXPECT_EQ(chain[3].option_bits, SformField::kNoBack | SformField::kLast | SformField::kNoAttrWord);

  SformChain shown = parse_ok("<bold,underline:#><normal:#><#>");
  EXPECT_EQ(shown[1].attribute_bits, 9);
  EXPECT_EQ(shown[1].option_bits & SformField::kNoAttrWord, 0);
  EXPECT_EQ(shown[2].option_bits & SformField::kNoAttrWord, 0);
  sform$apply_attributes(shown, 0);
  EXPECT_EQ(shown[1].display_attributes, 9);
  EXPECT_EQ(shown[2].display_attributes, 0);  // normal: only the words given
  EXPECT_EQ(shown[3].display_attributes, 1);  // the channel has none: bold
  sform$apply_attributes(shown, 2);
  EXPECT_EQ(shown[3].display_attributes, 2);
}

TEST(ScreenForms, Bad) {
  for (const char* text : {
           "No fields here",                 // no "<"
           "<abc>",                          // an unknown attribute word
           "<-x->",                          // only literals in the picture
           "<###",                           // ends inside the field
           "<bold:##",                       //
           "<abcdefghijklmnopq:#>",          // a word of 17 letters
           "<at 3:#>",                       // at without a column
           "<at x,1:#>",                     //
           "<valid INTEGER:#>",              // valid without a quoted rule
           "<valid \"INTEGER:#>",            //
           "<decimal \"\":#>",               // decimal without a character
           "<#> and <>",                     // a second field without positions
           "<~",                             //
       }) {
    SCOPED_TRACE(text);
    SformChain chain;
    EXPECT_EQ(sform$parse(chain, text), 325);
    EXPECT_TRUE(chain.empty());
  }
  SformChain ok;
  EXPECT_EQ(sform$parse(ok, "<abcdefghijklmnop:#>"), 325);  // 16 letters: a word, but unknown
}

TEST(ScreenForms, DefaultsAndAnswer) {
  SformChain chain = parse_ok("A <@@@> B <###.##> C <@@> D <@>");
  sform$apply_defaults(chain, "abcdef\n5.2");
  EXPECT_EQ(chain[1].value, "abc");
  EXPECT_EQ(chain[1].default_text, "abcdef");
  EXPECT_EQ(chain[1].option_bits & SformField::kDefaulted, SformField::kDefaulted);
  EXPECT_EQ(chain[2].value, "  5.20");
  EXPECT_EQ(chain[3].value, "");
  EXPECT_EQ(chain[3].option_bits & SformField::kDefaulted, 0);
  EXPECT_EQ(sform$answer(chain), "abc\n  5.20\n\n ");  // the last field empty: a blank added

  chain[3].value = "xy";
  chain[4].value = "z";
  EXPECT_EQ(sform$answer(chain), "abc\n  5.20\nxy\nz");

  // A later run's defaults replace the earlier ones.
  sform$apply_defaults(chain, "q");
  EXPECT_EQ(sform$answer(chain), "q\n\n\n ");
}

TEST(ScreenForms, AlignNumber) {
  struct Case {
    const char* picture;
    const char* value;
    const char* aligned;
  } const cases[] = {
      {"<###.##>", "5.2", "  5.20"},
      {"<###.##>", "52", " 52.00"},
      {"<###.##>", "123.45", "123.45"},
      {"<###.##>", "1234.5", "1234.5"},  // no decimal point within the first three: unchanged
      {"<###.##>", "5.123", "  5.12"},   // more decimals than the picture holds are cut
      {"<###.##>", ".5", "   .50"},
      {"<decimal ',':##,#>", "1,5", " 1,5"},
      {"<@@@>", "abc", "abc"},           // no decimal point: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.value);
    SformChain chain = parse_ok(c.picture);
    sform$apply_defaults(chain, c.value);
    EXPECT_EQ(chain[1].value, c.aligned);
  }
}

}  // namespace
}  // namespace tv::console
