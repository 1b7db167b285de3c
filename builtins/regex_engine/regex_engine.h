// The regular-expression engine of REGEXSEARCH and REGEXREPLACE$: Boost.Regex
// (Perl syntax, Perl format) behind a few C functions in a shared object of its
// own (libtv_regex_engine.so, built beside tv4gl), which the built-ins load at
// the first pattern that needs it, so that no other run loads Boost.Regex and
// ICU under it. No exception leaves these functions. A compiled pattern is
// used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Compiles pattern[0..length); null when it does not compile, with the
// library's error code in *error.
void* tv_regex_compile(const char* pattern, size_t length, int32_t* error);

// Frees a compiled pattern (null: nothing).
void tv_regex_free(void* regex);

// The number of groups a match reports: the whole match and each marked group.
size_t tv_regex_group_count(const void* regex);

// Searches text[0..length): 1 found, 0 not, -1 too complex for the text. On a
// match, groups[2g] and groups[2g + 1] are group g's start and length (start -1
// for a group that took no part), for g below max_groups.
int32_t tv_regex_search(const void* regex, const char* text, size_t length, int32_t* groups, size_t max_groups);

// Replaces every match in text[0..length) by format (Perl format: $&, $1..,
// $`, $', $$), handing the whole result to sink once: 0 done, -1 too complex.
int32_t tv_regex_replace(const void* regex, const char* text, size_t length, const char* format, size_t format_length,
                         void (*sink)(void* user, const char* bytes, size_t count), void* user);

}  // extern "C"

// The entries the built-ins resolve by name, in one list.
#define TV_REGEX_ENGINE_FUNCTIONS(X) \
  X(tv_regex_compile) X(tv_regex_free) X(tv_regex_group_count) X(tv_regex_search) X(tv_regex_replace)
