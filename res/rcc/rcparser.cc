// SPDX-License-Identifier: MIT
#include "res/rcc/rcparser.h"

#include <utility>

#include "res/rcc/rcerrors.h"

CScriptParser::CScriptParser(std::vector<RCTOKEN> tokens, const CScriptSymbols& symbols,
                             CScriptErrors* errors)
    : m_tokens(std::move(tokens)), m_symbols(symbols), m_errors(errors) {
    // The kEnd token gives Peek() something to return at any time, even for an empty script, and
    // gives faults at the end of the script a line.
    RCTOKEN end;
    end.line = m_tokens.empty() ? 1 : m_tokens.back().line;
    m_tokens.push_back(end);
}

const RCTOKEN& CScriptParser::Peek() const {
    // An index past the end still yields the kEnd token, so the list is not read out of bounds.
    return m_tokens[m_at < m_tokens.size() ? m_at : m_tokens.size() - 1];
}

bool CScriptParser::Number(int64_t* value) {
    // Evaluate moves m_at itself, past the tokens of the value it reads.
    return m_symbols.Evaluate(m_tokens, &m_at, value, m_errors);
}

// On failure `value` keeps what it had, as it does in Style and String.
bool CScriptParser::Int(int* value) {
    int64_t v = 0;
    if (!Number(&v)) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// The conversion to DWORD keeps the low 32 bits, so a top-bit style such as 0x80000000 arrives
// intact from the 64-bit value.
bool CScriptParser::Style(DWORD base, DWORD* style) {
    int64_t v = 0;
    if (!Number(&v)) {
        return false;
    }
    *style = base | static_cast<DWORD>(v);
    return true;
}

bool CScriptParser::String(std::string* value) {
    if (Peek().kind != RCTOKEN::kString) {
        return FailAt(Peek(), "a string expected");
    }
    *value = Peek().text;
    ++m_at;
    return true;
}

bool CScriptParser::SkipComma() {
    if (Peek().kind == RCTOKEN::kPunct && Peek().text == ",") {
        ++m_at;
        return true;
    }
    return false;
}

bool CScriptParser::Comma() {
    return SkipComma() || FailAt(Peek(), "',' expected");
}

bool CScriptParser::Begin() {
    if (IsWord(Peek(), "BEGIN")) {
        ++m_at;
        return true;
    }
    return FailAt(Peek(), "BEGIN expected");
}

bool CScriptParser::AtEnd() const {
    return IsWord(Peek(), "END");
}

bool CScriptParser::Fail(int line, const std::string& what) {
    return m_errors->Fail(line, what);
}

bool CScriptParser::FailAt(const RCTOKEN& token, const std::string& what) {
    // The :: is needed: a plain FailAt would find this two-argument member and not compile.
    return ::FailAt(m_errors, token, what);
}
