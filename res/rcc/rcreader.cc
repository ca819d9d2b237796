// SPDX-License-Identifier: MIT
#include "res/rcc/rcreader.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "res/rcc/rcaccelerators.h"
#include "res/rcc/rccomments.h"
#include "res/rcc/rcdialog.h"
#include "res/rcc/rcerrors.h"
#include "res/rcc/rcicon.h"
#include "res/rcc/rcparser.h"
#include "res/rcc/rcpreprocessor.h"
#include "res/rcc/rcstringtable.h"
#include "res/rcc/rcsymbols.h"
#include "res/rcc/rctokens.h"
#include "res/rcc/rcversioninfo.h"
#include "res/windefs.h"

namespace {

class CScriptReader {
public:
    CScriptReader(const std::string& path, const RCFILEREADER& readFile, RCSCRIPT* script)
        : m_readFile(readFile), m_script(script), m_scriptPath(path), m_errors(path) {}

    bool Read(const std::string& text) {
        CScriptPreprocessor preprocessor(m_scriptPath, m_readFile, &m_symbols, &m_errors);
        std::vector<RCTOKEN> tokens;
        if (!preprocessor.Preprocess(text, &tokens)) {
            return false;
        }
        CScriptParser parser(std::move(tokens), m_symbols, &m_errors);
        m_parser = &parser;
        while (Peek().kind != RCTOKEN::kEnd) {
            if (!Statement()) {
                return false;
            }
        }
        return CheckIconControls(*m_parser, m_iconControls, *m_script);
    }

    const std::string& Error() const { return m_errors.Text(); }

private:
    // --- Errors --------------------------------------------------------------------------------

    bool Fail(int line, const std::string& what) { return m_parser->Fail(line, what); }
    bool FailAt(const RCTOKEN& token, const std::string& what) {
        return m_parser->FailAt(token, what);
    }

    // --- The statements ------------------------------------------------------------------------

    const RCTOKEN& Peek() const { return m_parser->Peek(); }
    void Skip() { m_parser->Skip(); }
    bool AtEnd() const { return m_parser->AtEnd(); }
    bool Number(int64_t* value) { return m_parser->Number(value); }
    bool Int(int* value) { return m_parser->Int(value); }
    bool Style(DWORD base, DWORD* style) { return m_parser->Style(base, style); }
    bool String(std::string* value) { return m_parser->String(value); }
    bool SkipComma() { return m_parser->SkipComma(); }
    bool Comma() { return m_parser->Comma(); }
    bool Begin() { return m_parser->Begin(); }

    bool Statement() {
        const RCTOKEN& first = Peek();
        if (IsWord(first, "LANGUAGE")) {
            Skip();
            int64_t primary = 0, sub = 0;
            if (!Number(&primary) || !Comma() || !Number(&sub)) {
                return false;
            }
            m_script->wLanguage = static_cast<WORD>((sub << 10) | primary);
            return true;
        }
        if (IsWord(first, "STRINGTABLE")) {
            Skip();
            return ParseStringTable(*m_parser, m_script);
        }
        // Every other statement starts with the resource's number.
        int line = first.line;
        int id = 0;
        if (!Int(&id)) {
            return false;
        }
        const RCTOKEN& type = Peek();
        if (type.kind != RCTOKEN::kName) {
            return FailAt(type, "a resource type expected");
        }
        Skip();
        if (IsWord(type, "ICON")) {
            return ParseIcon(*m_parser, m_readFile, id, line, m_script);
        }
        if (IsWord(type, "DIALOGEX")) {
            return ParseDialog(*m_parser, id, line, m_script, &m_iconControls);
        }
        if (IsWord(type, "ACCELERATORS")) {
            return ParseAccelerators(*m_parser, id, line, m_script);
        }
        if (IsWord(type, "VERSIONINFO")) {
            return ParseVersionInfo(*m_parser, m_script);
        }
        return FailAt(type, "unsupported resource type");
    }

    const RCFILEREADER& m_readFile;
    RCSCRIPT* m_script;
    const std::string m_scriptPath;
    CScriptSymbols m_symbols;
    CScriptParser* m_parser = nullptr;  // While Read runs.
    RCICONCONTROLS m_iconControls;
    CScriptErrors m_errors;
};

}  // namespace

BOOL ParseResourceScript(const std::string& path, const std::string& text,
                         const RCFILEREADER& readFile, RCSCRIPT* script, std::string* error) {
    RCSCRIPT result;
    CScriptReader reader(path, readFile, &result);
    if (!reader.Read(text)) {
        if (error != nullptr) {
            *error = reader.Error();
        }
        return FALSE;
    }
    *script = std::move(result);
    if (error != nullptr) {
        error->clear();
    }
    return TRUE;
}
