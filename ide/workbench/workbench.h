// The workbench folder's public face: TVDEV's application side without any
// toolkit.
#pragma once

#include "ide/workbench/deploy.h"
#include "ide/workbench/document.h"
#include "ide/workbench/file_access.h"
#include "ide/workbench/frame_state.h"
#include "ide/workbench/key_map_file.h"
#include "ide/workbench/profile.h"
#include "ide/workbench/prompts.h"
#include "ide/workbench/startup.h"
#include "ide/workbench/tv4gl_run.h"
#include "ide/workbench/tv4gl_start.h"
