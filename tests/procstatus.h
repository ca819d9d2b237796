// SPDX-License-Identifier: MIT
// Reading a process's status file, for tests that check what a process holds: its user, its
// capability sets, its parent.
#pragma once

#include <fstream>
#include <string>

// A field of /proc/PID/status ("self" for the calling process), without its name and the blanks
// after it; "?" when the file or the field is not there.
inline std::string ProcStatusField(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            std::string value = line.substr(field.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "?";
}
