// The table layer's public face: structures (slot table, OPEN STRUCTURE,
// CLOSE, table definitions).
#pragma once

#include "tables/structure_block.h"
#include "tables/structure_open.h"
#include "tables/table_definition.h"
