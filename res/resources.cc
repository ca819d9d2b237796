// SPDX-License-Identifier: MIT
#include "res/resources.h"

// Uses find, as the shared script is const and indexing would insert.
std::string LoadResourceString(int id) {
    const RCSCRIPT& script = GetResourceScript();
    auto found = script.strings.find(id);
    return found == script.strings.end() ? std::string() : found->second;
}
