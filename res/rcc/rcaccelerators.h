// SPDX-License-Identifier: MIT
// The ACCELERATORS statement: a key table whose entries, between BEGIN and END, are each a
// virtual key, a command and flags (VIRTKEY, NOINVERT, SHIFT, CONTROL, ALT). Every entry must be
// VIRTKEY: keys given as characters are not in the subset.
//
// Thread-safety: keeps no state of its own; runs on the thread of the parser it is given.
#pragma once

#include "res/rcc/rcparser.h"
#include "res/rcscript.h"

// Reads the rest of the ACCELERATORS statement at `line` whose number is `id` into
// `script->accelerators[id]`. FALSE with the fault noted when an entry is not in the subset, or
// the script has a key table `id` already.
bool ParseAccelerators(CScriptParser& parser, int id, int line, RCSCRIPT* script);
