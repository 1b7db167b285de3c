// Routine and unused-declaration lists over the checked C-heap allocators.
#include "runtime/report_list.h"

#include <cstdlib>
#include <cstring>

#include "runtime/pool.h"

namespace tv::runtime {
namespace {

char main_name[] = "main$";
char unused_name[] = "unused_head$";
RoutineRecord routine_head{main_name, {}, nullptr, nullptr, nullptr, nullptr, 0};
UnusedNode unused_head{unused_name, 0, nullptr, nullptr, nullptr, 0};
RoutineRecord* current = nullptr;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

int32_t short_name_length(const char* name) {
  const char* rest = name;
  if (const char* dot = std::strchr(name, '.')) rest = dot + 1;
  if (const char* arrow = std::strstr(rest, "->")) return int32_t(std::strlen(arrow + 2));
  const char* dollar = std::strchr(rest, '$');
  if (dollar != nullptr && dollar[1] != '\0') return int32_t(std::strlen(dollar + 1));
  return int32_t(std::strlen(rest));
}

char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(my_calloc(n + 1, 1));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

RoutineRecord* routine_list_head() { return &routine_head; }
UnusedNode* unused_list_head() { return &unused_head; }
RoutineRecord* current_routine() { return current; }
void routine_list$leave() { current = nullptr; }

RoutineRecord* routine_list$add(const char* name) {
  if (name == nullptr) name = "";
  size_t n = std::strlen(name);
  auto* rec = static_cast<RoutineRecord*>(my_calloc(1, sizeof(RoutineRecord)));
  if (rec == nullptr) return nullptr;
  auto* copy = static_cast<char*>(my_calloc(n + 1, 1));
  if (copy == nullptr) {
    std::free(rec);
    return nullptr;
  }
  for (size_t i = 0; i < n; i++) copy[i] = lower(name[i]);
  rec->name = copy;
  if (routine_head.next == nullptr) {
    routine_head.next = rec;
    rec->previous = &routine_head;
  } else {
    RoutineRecord* last = routine_head.previous;
    last->next = rec;
    rec->previous = last;
  }
  routine_head.previous = rec;
  current = rec;
  return rec;
}

RoutineRecord* routine_list$add(const char* name, const char* file_name, int32_t line_number) {
  RoutineRecord* rec = routine_list$add(name);
  if (rec == nullptr) return nullptr;
  rec->file_name = copy_text(file_name);
  rec->line_number = line_number;
  return rec;
}

void unused_list$add(const char* text, int32_t length, int32_t kind) {
  unused_list$add(text, length, kind, nullptr, 0);
}

void unused_list$add(const char* text, int32_t length, int32_t kind, const char* file_name, int32_t line_number) {
  if (text == nullptr || length < 0) length = 0;
  auto* node = static_cast<UnusedNode*>(my_calloc(1, sizeof(UnusedNode)));
  if (node == nullptr) return;
  auto* copy = static_cast<char*>(my_calloc(size_t(length) + 1, 1));
  if (copy == nullptr) {
    std::free(node);
    return;
  }
  node->file_name = copy_text(file_name);
  node->line_number = line_number;
  for (int32_t i = 0; i < length; i++) {
    char c = lower(text[i]);
    copy[i] = (c == '"' || c == '\'') ? '`' : c;
  }
  node->name = copy;
  node->kind = kind;
  if (unused_head.next == nullptr) {
    unused_head.next = node;
    node->previous = &unused_head;
  } else {
    UnusedNode* last = unused_head.previous;
    last->next = node;
    node->previous = last;
  }
  unused_head.previous = node;
}

void report_lists_clear() {
  for (RoutineRecord* r = routine_head.next; r != nullptr;) {
    RoutineRecord* next = r->next;
    std::free(r->name);
    std::free(r->file_name);
    std::free(r);
    r = next;
  }
  routine_head.next = routine_head.previous = nullptr;
  routine_head.metrics = {};  // the main program's figures
  current = nullptr;
  for (UnusedNode* u = unused_head.next; u != nullptr;) {
    UnusedNode* next = u->next;
    std::free(u->name);
    std::free(u->file_name);
    std::free(u);
    u = next;
  }
  unused_head.next = unused_head.previous = nullptr;
}

int32_t routine$short_name_length(const char* name) { return name == nullptr ? 0 : short_name_length(name); }

int routine$compare_by_name(const void* a, const void* b) {
  const RoutineRecord* ra = *static_cast<const RoutineRecord* const*>(a);
  const RoutineRecord* rb = *static_cast<const RoutineRecord* const*>(b);
  int32_t la = routine$short_name_length(ra->name);
  int32_t lb = routine$short_name_length(rb->name);
  if (la != lb) return la > lb ? -1 : 1;
  // strcmp compares as unsigned char.
  return std::strcmp(ra->name ? ra->name : "", rb->name ? rb->name : "");
}

int routine$compare_by_complexity(const void* a, const void* b) {
  const RoutineRecord* ra = *static_cast<const RoutineRecord* const*>(a);
  const RoutineRecord* rb = *static_cast<const RoutineRecord* const*>(b);
  int32_t ca = ra->metrics.complexity;
  int32_t cb = rb->metrics.complexity;
  return ca > cb ? -1 : (ca < cb ? 1 : 0);
}

int32_t text_escape_backslash(const char* source, char* target) {
  if (target == nullptr) return 0;
  if (source == nullptr) {
    target[0] = '\0';
    return 0;
  }
  const size_t limit = kEscapeTargetSize - 1;
  size_t o = 0;
  for (const char* p = source; *p != '\0'; p++) {
    char c = *p;
    if (c == '"' || c == '\'' || c == '\\') {
      if (o + 2 > limit) break;
      target[o++] = '\\';
      target[o++] = c;
    } else {
      if (o + 1 > limit) break;
      target[o++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
  }
  target[o] = '\0';
  return int32_t(o);
}

}  // namespace tv::runtime
