// SPDX-License-Identifier: MIT
#include "res/rcc/rcdialog.h"

#include <string>
#include <utility>

#include "res/windefs.h"

namespace {

// Reads "x, y, cx, cy" and then the optional style and extended style, the style added to
// the statement's defaults.
bool RectangleAndStyles(CScriptParser& parser, RCCONTROL* control, bool hasStyle) {
    // The reads are joined by ||, so the first one that fails ends the row and its fault is the
    // one noted. The rectangle has no default: all four numbers must be there.
    if (!parser.Int(&control->x) || !parser.Comma() || !parser.Int(&control->y) ||
        !parser.Comma() || !parser.Int(&control->cx) || !parser.Comma() ||
        !parser.Int(&control->cy)) {
        return false;
    }
    // A comma here promises a style, so a value must follow it. Without a comma nothing is
    // consumed, the next line finds no comma either, and both styles keep what they had. An
    // extended style can therefore come only after a style. Style() ORs the value into the
    // defaults already in dwStyle, so it sets bits and clears none.
    if (hasStyle && parser.SkipComma() && !parser.Style(control->dwStyle, &control->dwStyle)) {
        return false;
    }
    // CONTROL passes hasStyle as false because it reads its style before the rectangle; its first
    // optional comma then leads straight to the extended style.
    return !parser.SkipComma() || parser.Style(0, &control->dwExStyle);
}

bool Control(CScriptParser& parser, RCCONTROL* control, RCICONCONTROLS* iconControls) {
    // The reference stays valid after Skip(): the parser fills its token list in its constructor
    // and afterwards moves only an index. The keyword can thus still be compared, and named in a
    // fault, further down.
    const RCTOKEN& keyword = parser.Peek();
    const DWORD child = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
    struct TextStatement {
        const char* keyword;
        const char* className;
        int64_t style;
    };
    static const TextStatement kTextStatements[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
    };
    // This also catches the kEnd token, so a dialog without END fails here instead of reading on
    // past the script.
    if (keyword.kind != RCTOKEN::kName) {
        return parser.FailAt(keyword, "a control statement expected");
    }
    parser.Skip();
    // These statements share one argument order and differ only in class and default style, so
    // another one of that shape needs just a row in the table.
    for (const TextStatement& statement : kTextStatements) {
        if (IsWord(keyword, statement.keyword)) {
            // text, id, x, y, cx, cy [, style [, extended style]]
            control->szClass = statement.className;
            control->dwStyle = child | static_cast<DWORD>(statement.style);
            return parser.String(&control->szText) && parser.Comma() && parser.Int(&control->nId) &&
                   parser.Comma() && RectangleAndStyles(parser, control, true);
        }
    }
    if (IsWord(keyword, "EDITTEXT")) {
        // id, x, y, cx, cy [, style [, extended style]]
        control->szClass = "EDIT";
        control->dwStyle = child | static_cast<DWORD>(ES_LEFT | WS_BORDER | WS_TABSTOP);
        return parser.Int(&control->nId) && parser.Comma() &&
               RectangleAndStyles(parser, control, true);
    }
    if (IsWord(keyword, "ICON")) {
        // icon number, id, x, y, cx, cy [, style [, extended style]]
        control->szClass = "STATIC";
        control->dwStyle = child | static_cast<DWORD>(SS_ICON);
        // The line is taken while the icon number is still the next token; after Int() the next
        // token may be on a later line. The 0 holds the place until the number is known. If Int()
        // fails, the whole reading stops before CheckIconControls looks at the list.
        iconControls->emplace_back(parser.Peek().line, 0);
        if (!parser.Int(&control->nIconId)) {
            return false;
        }
        iconControls->back().second = control->nIconId;
        // The control's text carries the icon number in decimal: icon 101 gives "101".
        control->szText = std::to_string(control->nIconId);
        return parser.Comma() && parser.Int(&control->nId) && parser.Comma() &&
               RectangleAndStyles(parser, control, true);
    }
    if (IsWord(keyword, "CONTROL")) {
        // text, id, "class", style, x, y, cx, cy [, extended style]
        control->dwStyle = child;
        // The style is read between class and rectangle, on top of WS_CHILD | WS_VISIBLE, which a
        // CONTROL gets whatever its script says. The class is taken as written, and an icon number
        // given as text here is not added to iconControls.
        return parser.String(&control->szText) && parser.Comma() && parser.Int(&control->nId) &&
               parser.Comma() && parser.String(&control->szClass) && parser.Comma() &&
               parser.Style(control->dwStyle, &control->dwStyle) && parser.Comma() &&
               RectangleAndStyles(parser, control, false);
    }
    return parser.FailAt(keyword, "unsupported control statement");
}

}  // namespace

bool ParseDialog(CScriptParser& parser, int id, int line, RCSCRIPT* script,
                 RCICONCONTROLS* iconControls) {
    // Checked before anything is read, so the fault is at the statement's own line.
    if (script->dialogs.count(id) != 0) {
        return parser.Fail(line, "dialog " + std::to_string(id) + " is defined twice");
    }
    // Filled as a local and moved into the script at the very end, so a statement that fails
    // leaves no half-read dialog there.
    RCDIALOG dialog;
    dialog.nId = id;
    if (!parser.Int(&dialog.x) || !parser.Comma() || !parser.Int(&dialog.y) || !parser.Comma() ||
        !parser.Int(&dialog.cx) || !parser.Comma() || !parser.Int(&dialog.cy)) {
        return false;
    }
    // The resource compiler's style for a template without STYLE.
    dialog.dwStyle = static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU);
    bool hasCaption = false;
    // The options may come in any order, and one given again overwrites the earlier value. The
    // first token that is no option ends the loop, and Begin() then insists that it is BEGIN.
    for (;;) {
        const RCTOKEN& option = parser.Peek();
        if (IsWord(option, "STYLE")) {
            parser.Skip();
            // The base is 0, not dialog.dwStyle, which is how STYLE replaces the default instead
            // of adding to it.
            if (!parser.Style(0, &dialog.dwStyle)) {
                return false;
            }
        } else if (IsWord(option, "EXSTYLE")) {
            parser.Skip();
            if (!parser.Style(0, &dialog.dwExStyle)) {
                return false;
            }
        } else if (IsWord(option, "CAPTION")) {
            parser.Skip();
            hasCaption = true;
            if (!parser.String(&dialog.szCaption)) {
                return false;
            }
        } else if (IsWord(option, "FONT")) {
            parser.Skip();
            if (!parser.Int(&dialog.nPointSize) || !parser.Comma() ||
                !parser.String(&dialog.szFontName)) {
                return false;
            }
        } else {
            break;
        }
    }
    // Added after the loop, since a STYLE that follows CAPTION would otherwise wipe the bit out
    // again. The flag records the statement itself, so an empty caption counts too.
    if (hasCaption) {
        dialog.dwStyle |= static_cast<DWORD>(WS_CAPTION);
    }
    // Waits for the end of the options for the same reason, but goes by the font's name: an empty
    // one leaves DS_SETFONT off.
    if (!dialog.szFontName.empty()) {
        dialog.dwStyle |= static_cast<DWORD>(DS_SETFONT);
    }
    if (!parser.Begin()) {
        return false;
    }
    // Controls are kept in script order. BEGIN directly followed by END gives a dialog with none.
    while (!parser.AtEnd()) {
        RCCONTROL control;
        if (!Control(parser, &control, iconControls)) {
            return false;
        }
        dialog.controls.push_back(std::move(control));
    }
    // The loop ended on END, so this is not the kEnd token and Skip() is allowed.
    parser.Skip();
    script->dialogs[id] = std::move(dialog);
    return true;
}

bool CheckIconControls(CScriptParser& parser, const RCICONCONTROLS& iconControls,
                       const RCSCRIPT& script) {
    // The pairs are in reading order, so the fault noted is the earliest one in the script.
    for (const auto& [line, id] : iconControls) {
        if (script.icons.count(id) == 0) {
            return parser.Fail(line, "icon " + std::to_string(id) + " is not defined");
        }
    }
    return true;
}
