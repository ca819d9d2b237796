// SPDX-License-Identifier: MIT
// The reader's first step: a script's comments go, a // comment up to the end of its line and a
// /* */ comment leaving one space and its line breaks, while string literals stay as they are,
// so that every later step can work line by line with the file's own line numbers.
//
// Thread-safety: keeps no state of its own; any thread may call it.
#pragma once

#include <string>

class CScriptErrors;

// Sets `out` to `text` without its comments. FALSE when a string or a block comment is not
// closed, noted in `errors` at the line where it starts.
bool StripComments(const std::string& text, std::string* out, CScriptErrors* errors);
