// SPDX-License-Identifier: MIT
// The tokens of a script, read one line at a time once the comments are gone: names, numbers,
// strings and the marks ',' and '|'. Numbers are decimal or hexadecimal (0x) with an optional L
// or U suffix, kept in 32 bits; strings know the escapes \0, \n, \t, \\ and \" and a doubled
// quote, and may hold non-ASCII text only as UTF-8 under code page 65001.
//
// Thread-safety: keeps no state of its own; any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CScriptErrors;

struct RCTOKEN {
    enum KIND { kEnd, kName, kNumber, kString, kPunct };
    KIND kind = kEnd;    // kEnd stands after the last token of a line or a script.
    std::string text;    // A name, a number as written, a mark, or a string's decoded bytes.
    int64_t number = 0;  // A number's value.
    int line = 0;
};

// Appends the tokens of `text`, the line numbered `line` without its comments, to `out`. A string
// may hold non-ASCII text only when `codePage` is 65001. FALSE with the fault noted in `errors`.
bool TokenizeLine(const std::string& text, int line, int codePage, std::vector<RCTOKEN>* out,
                  CScriptErrors* errors);

// Keywords of resource scripts are not case sensitive; file names on Windows neither.
bool EqualsIgnoringCase(const std::string& a, const char* b);

// TRUE when `token` is the name `word`, in any case.
bool IsWord(const RCTOKEN& token, const char* word);

// Notes `what` in `errors` at the token's line, with the token it met ("(at 'X')"). Returns
// false, so that a step can return its fault.
bool FailAt(CScriptErrors* errors, const RCTOKEN& token, const std::string& what);
