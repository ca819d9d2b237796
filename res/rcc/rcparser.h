// SPDX-License-Identifier: MIT
// The core of the reader's parser: a cursor over a script's tokens with the reads that every
// statement is made of (values, styles, strings, commas, BEGIN and END). Each read notes a fault
// where the script has something else, so that a statement's parser is a row of reads.
//
// Thread-safety: belongs to one reading, on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"
#include "res/rcc/rcsymbols.h"
#include "res/rcc/rctokens.h"

class CScriptErrors;

class CScriptParser {
public:
    // Parses `tokens`, the script's as the preprocessor gives them, whose values may use the
    // names of `symbols`; the parser adds a kEnd token after them, on the last one's line.
    // REQUIRES: `symbols` and `errors` outlive the parser.
    CScriptParser(std::vector<RCTOKEN> tokens, const CScriptSymbols& symbols,
                  CScriptErrors* errors);

    // The next token; the kEnd token once all others are read.
    const RCTOKEN& Peek() const;
    // Moves past the next token. REQUIRES: it is not the kEnd token.
    void Skip() { ++m_at; }
    // TRUE when the next token is the keyword END.
    bool AtEnd() const;

    // Each reads what it names and moves past it: TRUE with it read, FALSE with a fault noted
    // at the token where it breaks off.
    bool Number(int64_t* value);           // A value (rcsymbols.h).
    bool Int(int* value);                  // A value, as an int.
    bool Style(DWORD base, DWORD* style);  // A value, added to `base`.
    bool String(std::string* value);
    bool Comma();
    bool Begin();  // The keyword BEGIN.

    // Moves past a ',' when it is next: TRUE when it was.
    bool SkipComma();

    // Note a fault: at `line`, or at `token` with the token named. Return false.
    bool Fail(int line, const std::string& what);
    bool FailAt(const RCTOKEN& token, const std::string& what);
    // Where the faults are noted, for a read that is not the parser's.
    CScriptErrors* Errors() const { return m_errors; }

private:
    std::vector<RCTOKEN> m_tokens;
    size_t m_at = 0;
    const CScriptSymbols& m_symbols;
    CScriptErrors* m_errors;
};
