// Shared only inside compiler/: block allocation for the compiler's records
// (instructions, source lines, name copies) and small helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::compiler {

// Memory pools the compiler's blocks belong to.
inline constexpr int kPoolPcode = 3;
inline constexpr int kPoolTrees = 4;
inline constexpr int kPoolTables = 6;
inline constexpr int kPoolSource = 7;

// A zeroed block; exhaustion raises 319 "Too much memory was requested".
void* block_get(int pool, size_t size);
// Returns a block; null is left alone.
void block_free(void* block);
// A NUL-terminated copy in pool memory.
char* block_strdup(int pool, std::string_view text);

std::string upper_copy(std::string_view text);
std::string lower_copy(std::string_view text);
bool equal_nocase(std::string_view a, std::string_view b);

}  // namespace tv::compiler
