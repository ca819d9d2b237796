// SPDX-License-Identifier: MIT
// The writer of the build tool: turns a script's content into the C++ source that defines the
// Linux program's resources (GetResourceScript, res/resources.h).
//
// Thread-safety: the function keeps no state of its own; any thread may call it.
#pragma once

#include <string>

#include "res/rcscript.h"

// The C++ source of `script`, which `scriptName` names in the source's heading. The same
// script always gives the same text.
std::string WriteResourceSource(const RCSCRIPT& script, const std::string& scriptName);
