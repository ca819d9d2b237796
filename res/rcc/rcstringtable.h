// SPDX-License-Identifier: MIT
// The STRINGTABLE statement: BEGIN, then a number and a string for each entry, then END. The
// entries go into the script's one table of strings, whichever statement holds them.
//
// Thread-safety: keeps no state of its own; runs on the thread of the parser it is given.
#pragma once

#include "res/rcc/rcparser.h"
#include "res/rcscript.h"

// Reads the rest of a STRINGTABLE statement into `script->strings`. FALSE with the fault noted
// when an entry is not a number and a string, or its number has a string already.
bool ParseStringTable(CScriptParser& parser, RCSCRIPT* script);
