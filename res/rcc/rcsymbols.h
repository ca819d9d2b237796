// SPDX-License-Identifier: MIT
// The names that a script's values may use: those of the SDK's and MFC's headers (res/windefs.h),
// which the reader knows without reading them, and those that #define lines give, each the name
// of a number or of a string. A value is numbers and names joined by '|', in 32 bits.
//
// Thread-safety: belongs to one reading, on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "res/rcc/rctokens.h"

class CScriptErrors;

class CScriptSymbols {
public:
    // Knows the names of the SDK's and MFC's headers.
    CScriptSymbols();

    // Gives `name` the number `value` or the string `text`. FALSE when the name has another
    // value already, or is a name of the other kind; the same value again is no fault.
    bool DefineNumber(const std::string& name, int64_t value);
    bool DefineString(const std::string& name, const std::string& text);

    // The string that `name` is the name of; nullptr when it names no string.
    const std::string* FindString(const std::string& name) const;

    // Reads the value that starts at tokens[*at] and moves *at past it: TRUE with `value` set to
    // its 32 bits taken as signed; FALSE with "unknown name" or "a number expected" noted in
    // `errors` at the token where the value breaks off.
    // REQUIRES: a kEnd token follows *at in `tokens`.
    bool Evaluate(const std::vector<RCTOKEN>& tokens, size_t* at, int64_t* value,
                  CScriptErrors* errors) const;

private:
    std::map<std::string, int64_t> m_numbers;
    std::map<std::string, std::string> m_strings;
};
