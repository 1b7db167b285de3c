// Escaping program texts for the HTML pages the built-in library writes (the
// chart page and the coding-insights page): one home for both, so that no
// text a program supplies can end an element, an attribute or a script.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tv::builtins {

// Text between HTML tags or inside a quoted attribute: & < > " ' as entities.
std::string html(std::string_view s);

// A double-quoted script string, quotes included: no quote, backslash, line
// end, control character, "<", ">", "&" or apostrophe appears raw (they
// become \uXXXX or a backslash pair), and the script line ends U+2028 and
// U+2029 are escaped, so the text can end neither the string nor the script.
// Safe inside an HTML attribute once passed through html() as well.
std::string js(std::string_view s);

}  // namespace tv::builtins
