// SPDX-License-Identifier: MIT
#include "res/rcc/rcerrors.h"

#include <utility>

CScriptErrors::CScriptErrors(std::string file) : m_file(std::move(file)) {}

void CScriptErrors::SetFile(std::string file) {
    m_file = std::move(file);
}

bool CScriptErrors::Fail(int line, const std::string& what) {
    if (m_error.empty()) {
        m_error = m_file + ":" + std::to_string(line) + ": " + what;
    }
    return false;
}

// Call it only after Fail: a non-empty text counts as a noted fault, so context added on its own
// would make Fail drop the real one.
void CScriptErrors::AddContext(const std::string& context) {
    m_error += context;
}
