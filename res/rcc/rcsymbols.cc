// SPDX-License-Identifier: MIT
#include "res/rcc/rcsymbols.h"

#include <utility>

#include "res/rcc/rcerrors.h"
#include "res/windefs.h"

namespace {

// The names the SDK and MFC headers give, which the script may use without reading them.
const std::pair<const char*, int64_t> kWindowsSymbols[] = {
#define LUMIVANE_WINDOWS_SYMBOL_ENTRY(name, value) {#name, value},
    LUMIVANE_WINDOWS_SYMBOLS(LUMIVANE_WINDOWS_SYMBOL_ENTRY)
#undef LUMIVANE_WINDOWS_SYMBOL_ENTRY
};

}  // namespace

// Seeds the numbers at construction, so DefineNumber accepts a script's #define of one of these
// names only with the same value, and DefineString refuses it.
CScriptSymbols::CScriptSymbols() {
    for (const auto& [name, value] : kWindowsSymbols) {
        m_numbers[name] = value;
    }
}

bool CScriptSymbols::DefineNumber(const std::string& name, int64_t value) {
    auto found = m_numbers.find(name);
    if (m_strings.count(name) != 0 || (found != m_numbers.end() && found->second != value)) {
        return false;
    }
    m_numbers[name] = value;
    return true;
}

bool CScriptSymbols::DefineString(const std::string& name, const std::string& text) {
    auto found = m_strings.find(name);
    if (m_numbers.count(name) != 0 || (found != m_strings.end() && found->second != text)) {
        return false;
    }
    m_strings[name] = text;
    return true;
}

const std::string* CScriptSymbols::FindString(const std::string& name) const {
    auto found = m_strings.find(name);
    // Points into the map, so it is valid only while this object lives; later definitions do not
    // move it.
    return found == m_strings.end() ? nullptr : &found->second;
}

bool CScriptSymbols::Evaluate(const std::vector<RCTOKEN>& tokens, size_t* at, int64_t* value,
                              CScriptErrors* errors) const {
    // Unsigned, so that the top bit joins like the others. The casts at the end make 0x80000000
    // come out as -2147483648; a name stored as -1 passes through as 0xFFFFFFFF and comes back as
    // -1.
    uint32_t result = 0;
    for (;;) {
        const RCTOKEN& token = tokens[*at];
        if (token.kind == RCTOKEN::kNumber) {
            result |= static_cast<uint32_t>(token.number);
        } else if (token.kind == RCTOKEN::kName && m_numbers.count(token.text) != 0) {
            result |= static_cast<uint32_t>(m_numbers.at(token.text));
        } else if (token.kind == RCTOKEN::kName) {
            return FailAt(errors, token, "unknown name");
        } else {
            return FailAt(errors, token, "a number expected");
        }
        ++*at;
        // Without a '|' the value is complete and *at stays on the token after it. With one, the
        // loop demands another operand, so "1 |" with nothing behind it fails with "a number
        // expected".
        if (tokens[*at].kind != RCTOKEN::kPunct || tokens[*at].text != "|") {
            break;
        }
        ++*at;
    }
    *value = static_cast<int64_t>(static_cast<int32_t>(result));
    return true;
}
