#include "tables/mongo_hooks.h"

#include <string>

namespace tv::tables {

MongoHooks& mongo_hooks() {
  static MongoHooks hooks;
  return hooks;
}

std::string mongo_name_shown(std::string_view uri) {
  std::string shown(uri);
  const size_t scheme = shown.find("://");
  if (scheme == std::string::npos) return shown;
  const size_t start = scheme + 3;
  const size_t end = shown.find_first_of("/?", start);
  const size_t at = shown.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return shown;
  const size_t colon = shown.find(':', start);
  if (colon != std::string::npos && colon < at) shown.erase(colon, at - colon);
  return shown;
}

std::string mongo_field_name(const FieldDef& field) {
  std::string name(field.view());
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

}  // namespace tv::tables
