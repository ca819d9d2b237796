// The Windows program: the one application object and the system's start of it.
#include "platform/types.h"  // The sockets header, then windows.h.

#include "app/win32/hopapp.h"

namespace {

CHopApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    theApp.InitInstance();
    return 0;
}
