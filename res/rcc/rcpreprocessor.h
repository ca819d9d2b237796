// SPDX-License-Identifier: MIT
// The reader's preprocessor: takes a script line by line, carries out its directives and turns
// every other line into tokens. It knows #include of headers, which may hold only #define lines
// (the SDK's and MFC's headers are not read: their names are built in), #define of a number or a
// string, and #pragma code_page(65001). A name that a header defined as a string becomes that
// string in the script's tokens.
//
// Thread-safety: belongs to one reading, on one thread.
#pragma once

#include <string>
#include <vector>

#include "res/rcc/rcfiles.h"
#include "res/rcc/rcsymbols.h"
#include "res/rcc/rctokens.h"

class CScriptErrors;

class CScriptPreprocessor {
public:
    // Reads the script that `scriptPath` names, and the headers it includes through `readFile`;
    // the names they define go into `symbols`.
    // REQUIRES: `readFile`, `symbols` and `errors` outlive the preprocessor.
    CScriptPreprocessor(std::string scriptPath, const RCFILEREADER& readFile,
                        CScriptSymbols* symbols, CScriptErrors* errors);

    // Appends the tokens of `text`, the whole script, to `tokens`, without a kEnd token. FALSE
    // with the fault noted in `errors`; a fault in a header names the header's line and the
    // script's line that included it.
    bool Preprocess(const std::string& text, std::vector<RCTOKEN>* tokens);

private:
    // One file, the script or (with `isHeader`) a header, whose tokens go to `out`.
    bool PreprocessFile(const std::string& raw, bool isHeader, std::vector<RCTOKEN>* out);
    // The line `rest` after its '#'.
    bool Directive(const std::string& rest, int line, bool isHeader);
    // #define NAME number-or-names-joined-by-| or #define NAME "string"; `tokens` end with kEnd.
    bool Define(const std::vector<RCTOKEN>& tokens, int line);
    bool Include(const std::string& name, int line);

    const std::string m_scriptPath;
    const RCFILEREADER& m_readFile;
    CScriptSymbols* m_symbols;
    CScriptErrors* m_errors;
    int m_codePage = 0;  // 65001 once the script's #pragma says so.
};
