// The record-file engine: indexed record files shared by the processes of one
// machine. This header gathers the engine's public modules; each states its own
// callers and thread and process safety.
#pragma once

#include "kdx/status.h"
#include "kdx/config.h"
#include "kdx/format.h"
#include "kdx/context.h"
#include "kdx/memory.h"
#include "kdx/os_layer.h"
#include "kdx/block_io.h"
#include "kdx/block_index.h"
#include "kdx/cache_api.h"
#include "kdx/prologue.h"
#include "kdx/open_close.h"
#include "kdx/layout_create.h"
#include "kdx/record_layout.h"
#include "kdx/data_bucket.h"
#include "kdx/record_store.h"
#include "kdx/record_ops.h"
#include "kdx/extract.h"
#include "kdx/create.h"
#include "kdx/key_compare.h"
#include "kdx/key_bucket.h"
#include "kdx/bucket_lock.h"
