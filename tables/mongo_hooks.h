// What the table layer needs of the MongoDB back end (tables/mongo/), which
// fills these routines when it is installed. Until then a MongoDB structure
// opens with the channel layer's 270 and none of these is called.
// Thread safety: interpreter thread only.
#pragma once

#include <string>
#include <string_view>

#include "runtime/channel_block.h"
#include "tables/structure_block.h"

namespace tv::tables {

struct MongoHooks {
  // After the fields are made: the default document (".schema") and the key
  // fields. 0 or a status.
  int (*open_structure)(StructureBlock* block, runtime::ChannelBlock* channel) = nullptr;
  // Fills the field's value buffer from the current document. 0 or a status.
  int (*field_value)(runtime::ChannelBlock* channel, FieldDef* field) = nullptr;
  // Fills the field's value buffer from the default document: 0 when it has
  // the field, -1 when not.
  int (*field_value_by_name)(runtime::ChannelBlock* channel, FieldDef* field) = nullptr;
  // The JSON text of a field (by name) or of the whole current document (empty
  // name) into the structure's JSON text. 0 or a status.
  int (*json_text)(runtime::ChannelBlock* channel, std::string_view field_name) = nullptr;
  // Keeps a JSON text for the next insert or update: a field's value, or the
  // whole document (empty name). 0 or a status.
  int (*set_json)(runtime::ChannelBlock* channel, std::string_view text, std::string_view field_name) = nullptr;
};
MongoHooks& mongo_hooks();

// A MongoDB URI as it may be shown: a password in its "user:password@" part
// is left out (passwords belong in the OPEN's PASSWORD, never in the name).
std::string mongo_name_shown(std::string_view uri);

// The back end's own name of a field: the structure's field name in lower case.
std::string mongo_field_name(const FieldDef& field);

}  // namespace tv::tables
