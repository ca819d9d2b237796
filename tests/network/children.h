// SPDX-License-Identifier: MIT
// The processes a test's process has started, from /proc: for the tests that watch the echo
// helper come and go.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/procstatus.h"

// The process ids of this process's children: running, stopped or not yet reaped.
inline std::vector<std::string> Children() {
    std::vector<std::string> children;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (ProcStatusField(pid, "PPid") == self) {
            children.push_back(pid);
        }
    }
    closedir(proc);
    return children;
}

// The socket inodes behind the descriptors of process `pid` ("self" for this one).
inline std::vector<std::string> SocketInodesOf(const std::string& pid) {
    std::vector<std::string> inodes;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) {
        return inodes;
    }
    while (dirent* entry = readdir(fds)) {
        char target[256];
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
        const std::string prefix = "socket:[";
        if (n > static_cast<ssize_t>(prefix.size()) + 1) {
            const std::string link(target, static_cast<size_t>(n));
            if (link.compare(0, prefix.size(), prefix) == 0 && link.back() == ']') {
                inodes.push_back(link.substr(prefix.size(), link.size() - prefix.size() - 1));
            }
        }
    }
    closedir(fds);
    return inodes;
}
