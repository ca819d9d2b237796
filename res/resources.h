// The program's own resources on Linux: the resource script res/lumivane.rc, the header it
// includes and the icon file it names, embedded into the program when it is built, and the
// script as read from them. The Windows build gets the same data from its resource compiler.
//
// Thread-safety: everything here may be used from any thread; the script is read once, on first
// use.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"
#include "res/rcscript.h"

// One embedded file.
struct RESFILE {
    const char* szName;  // The name by which the script refers to the file.
    const unsigned char* pData;
    size_t cbData;  // Without the NUL byte that follows the data.
};

// The embedded files, generated at build time.
extern const RESFILE g_resourceFiles[];
extern const int g_nResourceFiles;

// The embedded file of that name, or null.
const RESFILE* FindResourceFile(const char* name);

// The program's resource script, read on first use. Null when it cannot be read, with the
// reason in `error` when that is not null; the tests make sure it can.
const RCSCRIPT* GetResourceScript(std::string* error = nullptr);

// The text of string `id` of the program's string table; empty when there is none.
std::string LoadResourceString(int id);
