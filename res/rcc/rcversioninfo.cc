// SPDX-License-Identifier: MIT
#include "res/rcc/rcversioninfo.h"

#include <cstring>
#include <string>

namespace {

// Reads exactly four numbers, with a comma before each but the first: 1, 0, 0, 1 fills parts with
// {1, 0, 0, 1}. A missing part fails, and the parts read before it stay written.
bool VersionParts(CScriptParser& parser, WORD parts[4]) {
    for (int i = 0; i < 4; ++i) {
        int64_t value = 0;
        if ((i > 0 && !parser.Comma()) || !parser.Number(&value)) {
            return false;
        }
        parts[i] = static_cast<WORD>(value);
    }
    return true;
}

// Expects the shape BEGIN, BLOCK with a name, BEGIN, VALUE lines, END, END; ParseVersionInfo has
// already read the outer block's name.
bool StringFileInfo(CScriptParser& parser, RCVERSION* version) {
    if (!parser.Begin()) {
        return false;
    }
    if (!IsWord(parser.Peek(), "BLOCK")) {
        return parser.FailAt(parser.Peek(), "BLOCK expected");
    }
    parser.Skip();
    if (!parser.String(&version->szStringBlock) || !parser.Begin()) {
        return false;
    }
    while (!parser.AtEnd()) {
        std::string key, value;
        if (!IsWord(parser.Peek(), "VALUE")) {
            return parser.FailAt(parser.Peek(), "VALUE expected");
        }
        parser.Skip();
        if (!parser.String(&key) || !parser.Comma() || !parser.String(&value)) {
            return false;
        }
        // The terminating "\0" the script writes is the record's, not the text's.
        value.resize(std::strlen(value.c_str()));
        // Appended rather than looked up, so script order is kept and a repeated key stays as a
        // second entry.
        version->strings.emplace_back(key, value);
    }
    parser.Skip();  // The language block's END.
    // The next token must close StringFileInfo itself, so a second language's BLOCK fails here.
    if (!parser.AtEnd()) {
        return parser.FailAt(parser.Peek(), "END expected: one language block only");
    }
    parser.Skip();
    return true;
}

bool VarFileInfo(CScriptParser& parser, RCVERSION* version) {
    if (!parser.Begin()) {
        return false;
    }
    while (!parser.AtEnd()) {
        std::string key;
        if (!IsWord(parser.Peek(), "VALUE")) {
            return parser.FailAt(parser.Peek(), "VALUE expected");
        }
        parser.Skip();
        if (!parser.String(&key)) {
            return false;
        }
        // Compared with its case, unlike the keywords that IsWord tests.
        if (key != "Translation") {
            return parser.Fail(parser.Peek().line, "unknown VarFileInfo value " + key);
        }
        // Each pair starts with a comma, the first being the one after the key, so "Translation",
        // 0x411, 1200 adds the one pair (0x0411, 1200), and a key with nothing after it adds none.
        while (parser.SkipComma()) {
            int64_t language = 0, codePage = 0;
            if (!parser.Number(&language) || !parser.Comma() || !parser.Number(&codePage)) {
                return false;
            }
            version->translations.emplace_back(static_cast<WORD>(language),
                                               static_cast<WORD>(codePage));
        }
    }
    parser.Skip();
    return true;
}

}  // namespace

bool ParseVersionInfo(CScriptParser& parser, RCSCRIPT* script) {
    if (script->bHasVersion) {
        return parser.FailAt(parser.Peek(), "a second VERSIONINFO");
    }
    RCVERSION& version = script->version;
    struct FixedField {
        const char* name;
        DWORD* field;
    };
    // Maps each keyword that takes a single number to its place in the script's record, so the
    // loop below handles them alike; another such field needs a member in RCVERSION and a row
    // here.
    const FixedField fields[] = {
        {"FILEFLAGSMASK", &version.dwFileFlagsMask},
        {"FILEFLAGS", &version.dwFileFlags},
        {"FILEOS", &version.dwFileOS},
        {"FILETYPE", &version.dwFileType},
        {"FILESUBTYPE", &version.dwFileSubtype},
    };
    // Options may come in any order. A repeated one overwrites the earlier value, and one left out
    // keeps what the record had, 0 in a fresh script.
    for (;;) {
        const RCTOKEN& option = parser.Peek();
        if (IsWord(option, "FILEVERSION") || IsWord(option, "PRODUCTVERSION")) {
            parser.Skip();
            if (!VersionParts(parser, IsWord(option, "FILEVERSION") ? version.wFileVersion
                                                                    : version.wProductVersion)) {
                return false;
            }
            continue;
        }
        bool found = false;
        for (const FixedField& field : fields) {
            if (IsWord(option, field.name)) {
                parser.Skip();
                int64_t value = 0;
                if (!parser.Number(&value)) {
                    return false;
                }
                *field.field = static_cast<DWORD>(value);
                found = true;
                break;
            }
        }
        // The first token that is no option ends the loop and must then be the BEGIN of the
        // blocks, so a misspelt option fails there.
        if (!found) {
            break;
        }
    }
    if (!parser.Begin()) {
        return false;
    }
    while (!parser.AtEnd()) {
        std::string name;
        if (!IsWord(parser.Peek(), "BLOCK")) {
            return parser.FailAt(parser.Peek(), "BLOCK expected");
        }
        parser.Skip();
        if (!parser.String(&name)) {
            return false;
        }
        // Block names are strings, compared with their case: "stringfileinfo" is refused as
        // unknown.
        if (name == "StringFileInfo") {
            if (!StringFileInfo(parser, &script->version)) {
                return false;
            }
        } else if (name == "VarFileInfo") {
            if (!VarFileInfo(parser, &script->version)) {
                return false;
            }
        } else {
            return parser.Fail(parser.Peek().line, "unknown version block " + name);
        }
    }
    parser.Skip();
    // Set last, so a record that fails part-way leaves the flag false although some fields may
    // already be filled.
    script->bHasVersion = true;
    return true;
}
