// SPDX-License-Identifier: MIT
#include "res/rcc/rcreader.h"

#include <utility>
#include <vector>

#include "res/rcc/rcaccelerators.h"
#include "res/rcc/rcdialog.h"
#include "res/rcc/rcerrors.h"
#include "res/rcc/rcicon.h"
#include "res/rcc/rcparser.h"
#include "res/rcc/rcpreprocessor.h"
#include "res/rcc/rcstringtable.h"
#include "res/rcc/rcsymbols.h"
#include "res/rcc/rctokens.h"
#include "res/rcc/rcversioninfo.h"

namespace {

// One statement: LANGUAGE, STRINGTABLE, or a resource, which starts with its number and type.
bool ParseStatement(CScriptParser& parser, const RCFILEREADER& readFile, RCSCRIPT* script,
                    RCICONCONTROLS* iconControls) {
    // This reference and `type` below outlast the parser's moves, because its token list does not
    // change while statements are read.
    const RCTOKEN& first = parser.Peek();
    if (IsWord(first, "LANGUAGE")) {
        parser.Skip();
        int64_t primary = 0, sub = 0;
        if (!parser.Number(&primary) || !parser.Comma() || !parser.Number(&sub)) {
            return false;
        }
        // The sublanguage goes above the low ten bits, which hold the primary language: primary 9
        // and sub 1 give 1024 + 9 = 1033, or 0x409. A later LANGUAGE replaces an earlier one, as
        // the script has a single field for it.
        script->wLanguage = static_cast<WORD>((sub << 10) | primary);
        return true;
    }
    if (IsWord(first, "STRINGTABLE")) {
        parser.Skip();
        return ParseStringTable(parser, script);
    }
    // Every other statement starts with the resource's number.
    int line = first.line;
    // The line was copied before this read because a resource's faults are reported where its
    // statement starts, not where its type or file name stands.
    int id = 0;
    if (!parser.Int(&id)) {
        return false;
    }
    const RCTOKEN& type = parser.Peek();
    if (type.kind != RCTOKEN::kName) {
        return parser.FailAt(type, "a resource type expected");
    }
    parser.Skip();
    if (IsWord(type, "ICON")) {
        return ParseIcon(parser, readFile, id, line, script);
    }
    if (IsWord(type, "DIALOGEX")) {
        return ParseDialog(parser, id, line, script, iconControls);
    }
    if (IsWord(type, "ACCELERATORS")) {
        return ParseAccelerators(parser, id, line, script);
    }
    // The number has been read but is not passed on.
    if (IsWord(type, "VERSIONINFO")) {
        return ParseVersionInfo(parser, script);
    }
    return parser.FailAt(type, "unsupported resource type");
}

// The script's tokens from the preprocessor, then its statements one after another, then the
// checks that need the whole script.
bool ReadScript(const std::string& path, const std::string& text, const RCFILEREADER& readFile,
                RCSCRIPT* script, CScriptErrors* errors) {
    // Declared ahead of the preprocessor, which fills it, and the parser, which keeps a reference
    // to it, so it outlives both.
    CScriptSymbols symbols;
    CScriptPreprocessor preprocessor(path, readFile, &symbols, errors);
    std::vector<RCTOKEN> tokens;
    // The whole script is turned into tokens before the first statement is parsed, so a
    // preprocessor fault on the last line is reported ahead of a bad statement on the first.
    if (!preprocessor.Preprocess(text, &tokens)) {
        return false;
    }
    CScriptParser parser(std::move(tokens), symbols, errors);
    RCICONCONTROLS iconControls;
    // The parser's own kEnd token stops the loop. An empty script has no other token and passes
    // with an empty result.
    while (parser.Peek().kind != RCTOKEN::kEnd) {
        if (!ParseStatement(parser, readFile, script, &iconControls)) {
            return false;
        }
    }
    // Has to come last: a dialog may use an icon that the script defines further down.
    return CheckIconControls(parser, iconControls, *script);
}

}  // namespace

BOOL ParseResourceScript(const std::string& path, const std::string& text,
                         const RCFILEREADER& readFile, RCSCRIPT* script, std::string* error) {
    // Read into a local, so on failure the caller's script is left as it was.
    RCSCRIPT result;
    CScriptErrors errors(path);
    if (!ReadScript(path, text, readFile, &result, &errors)) {
        if (error != nullptr) {
            *error = errors.Text();
        }
        return FALSE;
    }
    *script = std::move(result);
    if (error != nullptr) {
        // Clears what an earlier call may have left, so an empty text goes with success.
        error->clear();
    }
    return TRUE;
}
