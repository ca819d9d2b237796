// SPDX-License-Identifier: MIT
// The Windows program: the one application object and the system's start of it.
#include "platform/types.h"  // The sockets header, then windows.h.

#include "app/win32/hopapp.h"

namespace {

CHopApp theApp;

}  // namespace

// The system's headers declare it only for Windows Server 2003 and later; Windows XP has it from
// its first service pack on, and the program is for XP SP3 and later.
#if _WIN32_WINNT < 0x0502
extern "C" __declspec(dllimport) BOOL WINAPI SetDllDirectoryA(LPCSTR lpPathName);
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The current folder leaves the search for libraries before anything loads one, so that a
    // library that the system loads on the program's behalf by its plain name is never taken
    // from whatever folder the program was started in. "ICMP.DLL" itself is loaded from the
    // system folder only (platform::LoadServiceLibrary).
    SetDllDirectoryA("");
    theApp.InitInstance();
    return 0;
}
