// SPDX-License-Identifier: MIT
#include "res/rcc/rcstringtable.h"

#include <string>

bool ParseStringTable(CScriptParser& parser, RCSCRIPT* script) {
    if (!parser.Begin()) {
        return false;
    }
    while (!parser.AtEnd()) {
        // Taken before the entry is read, so a duplicate is reported at the line of its number.
        int line = parser.Peek().line;
        int id = 0;
        std::string text;
        if (!parser.Int(&id) || !parser.String(&text)) {
            return false;
        }
        // The table spans statements, so a number repeated in a later STRINGTABLE fails too, even
        // with the same text.
        if (script->strings.count(id) != 0) {
            return parser.Fail(line, "string " + std::to_string(id) + " is defined twice");
        }
        script->strings[id] = text;
    }
    parser.Skip();
    return true;
}
