// Loading a library of the program's own at run time and looking up its entry points.
//
// A library is named the way the program names it on every system, "ICMP.DLL" for example.
// Each platform maps that name to its own file: on Windows the name is the file, looked up the
// system's way; on Linux "ICMP.DLL" is the file "libicmp.so", and it is looked for only beside
// the running executable and then in the program's installed private library folder, never on
// the loader's search path, so that an environment variable cannot put another library in its
// place.
#pragma once

#include "platform/types.h"

namespace platform {

typedef void* HLIBRARY;

// Loads the library; null on failure with the last-error code set (ERROR_MOD_NOT_FOUND when no
// file of that name was found; when one was found but would not load, ERROR_GEN_FAILURE on
// Linux and the system loader's own code on Windows).
HLIBRARY LoadSharedLibrary(const char* name);

// The address of an exported entry point; null with ERROR_PROC_NOT_FOUND when there is none.
void* GetEntryPoint(HLIBRARY library, const char* name);

// Unloads a library that LoadSharedLibrary returned.
BOOL FreeSharedLibrary(HLIBRARY library);

}  // namespace platform
