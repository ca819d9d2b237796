// SPDX-License-Identifier: MIT
// A test seam for calls into the system's DLLs: replaces, for the running executable, one
// function that it imports, by patching the executable's import address table. The project's
// static libraries are part of the executable, so their calls go through that table too; the
// system DLLs' own calls among themselves are left alone.
//
// Thread-safety: replace imports while no other thread may call the function.
#pragma once

namespace testing_windows {

// Makes the executable's calls of `function` from `dll` (for example "WSOCK32.dll" and
// "WSAStartup") go to `replacement`. Returns the function they went to before, or null when the
// executable does not import that function from that DLL. Passing the returned function back
// undoes the replacement.
void* ReplaceImport(const char* dll, const char* function, void* replacement);

}  // namespace testing_windows
