// SPDX-License-Identifier: MIT
// Loading a library of the program's own at run time and looking up its entry points.
//
// A library is named the way the program names it on every system, "ICMP.DLL" for example.
// Each platform maps that name to its own file: on Windows the name is the file; on Linux
// "ICMP.DLL" is the file "libicmp.so", and it is looked for only beside the running executable
// and then in the program's installed private library folder, never on the loader's search
// path, so that an environment variable cannot put another library in its place.
//
// A library of a system service, such as the echo service "ICMP.DLL", comes from where the
// system keeps it and from nowhere else (LoadServiceLibrary): on Windows the system's own copy
// in the system folder, since the system's search for a plain name looks in the program's own
// folder first, where anyone who can write to it (a downloads folder, say) could put a library
// of theirs that the program would then run.
#pragma once

#include "platform/types.h"

namespace platform {

typedef void* HLIBRARY;

// Loads the library; null on failure with the last-error code set (ERROR_MOD_NOT_FOUND when no
// file of that name was found; when one was found but would not load, ERROR_GEN_FAILURE on
// Linux and the system loader's own code on Windows).
HLIBRARY LoadSharedLibrary(const char* name);

// Loads the library of a system service. On Windows only the file of that name in the system
// folder (GetSystemDirectoryA), never one in the program's folder, the current folder or on
// PATH; the libraries it loads in turn are looked for in the system folder first as well. On
// Linux the service is the program's own library, found as LoadSharedLibrary finds it. Null on
// failure with the last-error code set as for LoadSharedLibrary; ERROR_MOD_NOT_FOUND for a name
// with a folder in it.
HLIBRARY LoadServiceLibrary(const char* name);

// The address of an exported entry point; null with ERROR_PROC_NOT_FOUND when there is none.
void* GetEntryPoint(HLIBRARY library, const char* name);

// Unloads a library that LoadSharedLibrary returned.
BOOL FreeSharedLibrary(HLIBRARY library);

}  // namespace platform
