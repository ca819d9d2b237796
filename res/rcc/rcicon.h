// SPDX-License-Identifier: MIT
// The ICON resource: `ID ICON "file"`, an icon file that the script names, kept whole. The file
// must be an icon file whose every image lies inside it.
//
// Thread-safety: keeps no state of its own; runs on the thread of the parser it is given.
#pragma once

#include <string>

#include "res/rcc/rcfiles.h"
#include "res/rcc/rcparser.h"
#include "res/rcscript.h"

// Reads the rest of the ICON statement at `line` whose number is `id`, opening its file through
// `readFile`, into `script->icons[id]`. FALSE with the fault noted when the file cannot be read
// or is no icon file, or when the script has an icon `id` already.
bool ParseIcon(CScriptParser& parser, const RCFILEREADER& readFile, int id, int line,
               RCSCRIPT* script);
