// SPDX-License-Identifier: MIT
// The DIALOGEX statement: a dialog template with its rectangle, the options STYLE, EXSTYLE,
// CAPTION and FONT, and between BEGIN and END its controls, each an LTEXT, PUSHBUTTON,
// DEFPUSHBUTTON, EDITTEXT, ICON or CONTROL statement. Styles are the resource compiler's: a
// template without STYLE gets its default, which STYLE replaces, a caption adds WS_CAPTION and a
// font DS_SETFONT; a control gets its statement's default styles, to which its own add.
//
// Thread-safety: keeps no state of its own; runs on the thread of the parser it is given.
#pragma once

#include <utility>
#include <vector>

#include "res/rcc/rcparser.h"
#include "res/rcscript.h"

// The line and icon number of each ICON control read so far.
using RCICONCONTROLS = std::vector<std::pair<int, int>>;

// Reads the rest of the DIALOGEX statement at `line` whose number is `id` into
// `script->dialogs[id]`, and appends its ICON controls to `iconControls`. FALSE with the fault
// noted when the statement is not in the subset, or the script has a dialog `id` already.
bool ParseDialog(CScriptParser& parser, int id, int line, RCSCRIPT* script,
                 RCICONCONTROLS* iconControls);

// An icon control shows an icon resource of the script, wherever in the script it is: so this
// runs once the whole script is read. FALSE with the first control whose icon `script` lacks
// noted at its line.
bool CheckIconControls(CScriptParser& parser, const RCICONCONTROLS& iconControls,
                       const RCSCRIPT& script);
