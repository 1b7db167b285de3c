#include "tables/mongo_hooks.h"

#include <string>

namespace tv::tables {

MongoHooks& mongo_hooks() {
  static MongoHooks hooks;
  return hooks;
}

std::string mongo_field_name(const FieldDef& field) {
  std::string name(field.view());
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return name;
}

}  // namespace tv::tables
