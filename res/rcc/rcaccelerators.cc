// SPDX-License-Identifier: MIT
#include "res/rcc/rcaccelerators.h"

#include <string>
#include <utility>
#include <vector>

#include "res/windefs.h"

// Entries gather in a local list that moves into the script only after the whole table has been
// read and its number found new, so a failed statement leaves the script's tables as they were.
// Each pass of the loop takes a key, a comma and a command, then flags for as long as a comma
// follows.
bool ParseAccelerators(CScriptParser& parser, int id, int line, RCSCRIPT* script) {
    std::vector<RCACCEL> entries;
    if (!parser.Begin()) {
        return false;
    }
    while (!parser.AtEnd()) {
        RCACCEL entry;
        // Kept now because the VIRTKEY check runs after the parser has moved past the entry.
        int entryLine = parser.Peek().line;
        int64_t key = 0, command = 0;
        if (!parser.Number(&key) || !parser.Comma() || !parser.Number(&command)) {
            return false;
        }
        entry.wKey = static_cast<WORD>(key);
        entry.wCommand = static_cast<WORD>(command);
        static const std::pair<const char*, int64_t> kFlags[] = {{"VIRTKEY", FVIRTKEY},
                                                                 {"NOINVERT", FNOINVERT},
                                                                 {"SHIFT", FSHIFT},
                                                                 {"CONTROL", FCONTROL},
                                                                 {"ALT", FALT}};
        while (parser.SkipComma()) {
            bool known = false;
            for (const auto& [name, bit] : kFlags) {
                if (IsWord(parser.Peek(), name)) {
                    // Flags are or-ed together, so their order is free and a repeated one changes
                    // nothing.
                    entry.fFlags |= static_cast<BYTE>(bit);
                    known = true;
                }
            }
            if (!known) {
                return parser.FailAt(parser.Peek(), "unknown key-table flag");
            }
            parser.Skip();
        }
        if ((entry.fFlags & FVIRTKEY) == 0) {
            return parser.Fail(entryLine, "a key-table entry must be VIRTKEY");
        }
        entries.push_back(entry);
    }
    parser.Skip();
    // Checked last, so a fault inside a repeated table is reported before the repetition.
    if (script->accelerators.count(id) != 0) {
        return parser.Fail(line, "key table " + std::to_string(id) + " is defined twice");
    }
    script->accelerators[id] = std::move(entries);
    return true;
}
