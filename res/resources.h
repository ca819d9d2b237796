// SPDX-License-Identifier: MIT
// The program's own resources on Linux: what res/lumivane.rc defines, compiled into C++ data
// when the program is built (the build tool in res/rcc/), so that a fault in the script fails
// the build instead of the program's start. The Windows build gets the same data from its
// resource compiler.
//
// Thread-safety: everything here may be used from any thread.
#pragma once

#include <string>

#include "res/rcscript.h"

// The program's resources, built from the generated data on first use.
const RCSCRIPT& GetResourceScript();

// The text of string `id` of the program's string table; empty when there is none.
std::string LoadResourceString(int id);
