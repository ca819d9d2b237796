// SPDX-License-Identifier: MIT
// The fault that one reading of a script reports: the first one found, as "FILE:LINE: what went
// wrong". Every step of the reader notes its faults here; later ones are dropped, since a step
// that failed stops the reading.
//
// Thread-safety: belongs to one reading, on one thread.
#pragma once

#include <string>

class CScriptErrors {
public:
    // Faults are in `file` until SetFile names another.
    explicit CScriptErrors(std::string file);

    // The file that faults noted from now on are in: a header while it is read, then the script.
    void SetFile(std::string file);

    // Notes `what` at `line` of the current file, unless a fault is noted already. Returns
    // false, so that a step can return its fault.
    bool Fail(int line, const std::string& what);

    // Adds `context` to the end of the noted fault's message.
    void AddContext(const std::string& context);

    // The noted fault's message; empty while there is none.
    const std::string& Text() const { return m_error; }

private:
    std::string m_file;
    std::string m_error;
};
