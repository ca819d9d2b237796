// SPDX-License-Identifier: MIT
// The VERSIONINFO statement: the version record, with its fixed fields (FILEVERSION,
// PRODUCTVERSION, FILEFLAGSMASK, FILEFLAGS, FILEOS, FILETYPE, FILESUBTYPE) and, between BEGIN
// and END, its blocks: StringFileInfo, of one language block of VALUE lines, and VarFileInfo, of
// Translation values.
//
// Thread-safety: keeps no state of its own; runs on the thread of the parser it is given.
#pragma once

#include "res/rcc/rcparser.h"
#include "res/rcscript.h"

// Reads the rest of a VERSIONINFO statement into `script->version` and sets
// `script->bHasVersion`. FALSE with the fault noted when the record is not in the subset, or the
// script has a version record already.
bool ParseVersionInfo(CScriptParser& parser, RCSCRIPT* script);
