// SPDX-License-Identifier: MIT
// A user of the running Windows program, for the tests of the built program and for its
// screenshots: it finds the program's main window and drives it from another process through
// the messages the system delivers for a user's input.
//
//   windriver trace HOST      types HOST into the host field, presses Enter, waits for the run
//                             to end; prints the number of rows
//   windriver await           waits for a run that the keyboard starts, and for its end;
//                             prints the number of rows
//   windriver escape HOST     starts a run to HOST, presses Escape while it is in progress and
//                             waits for the program's process to end; prints how long it took
//   windriver sysmenu         opens the main window's system menu
//   windriver version         opens the version box from the system menu
//   windriver dismiss         closes the version box with its OK button
//   windriver point ID        prints the screen position "X Y" of the centre of control ID
//   windriver rect            prints the main window's place on the screen as WIDTHxHEIGHT+X+Y
//   windriver columns         prints the hop table's column widths in pixels, left to right
//   windriver state           prints "idle ROWS" or "busy ROWS", the window's state and its
//                             number of rows
//   windriver close           presses Escape in whatever window has the focus, then the main
//                             window's Close button, and waits for the process to end
//
// Exit code 0 on success, 1 when the program did not do what was expected (with a line on
// standard error saying what), 2 for a usage error.
#include "platform/types.h"  // The sockets header, then windows.h.

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "res/resource.h"

namespace {

bool WaitFor(const std::function<bool()>& condition, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "windriver: %s\n", what);
    return 1;
}

HWND FindMainWindow() {
    HWND window = nullptr;
    WaitFor(
        [&] {
            window = FindWindowW(L"#32770", L"Lumivane Version1.00");
            return window != nullptr && IsWindowVisible(window);
        },
        20000);
    return window;
}

void PressKey(HWND target, UINT key) {
    const UINT scan = MapVirtualKeyA(key, 0);
    PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
}

bool IsBusy(HWND window) {
    return !IsWindowEnabled(GetDlgItem(window, IDC_START));
}

// Types HOST and presses Enter in the host field; waits until the run has begun.
bool StartRun(HWND window, const char* host) {
    HWND field = GetDlgItem(window, IDC_HOSTNAME);
    SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(host));
    PressKey(field, VK_RETURN);
    return WaitFor([&] { return IsBusy(window); }, 5000);
}

HANDLE OpenProgram(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return OpenProcess(SYNCHRONIZE, FALSE, process);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: windriver trace|escape HOST | await | point ID | sysmenu | version |"
                     " dismiss | rect | columns | state | close\n");
        return 2;
    }
    const char* command = argv[1];
    HWND window = FindMainWindow();
    if (window == nullptr) {
        return Fail("the main window did not appear");
    }
    if (std::strcmp(command, "trace") == 0 && argc == 3) {
        if (!StartRun(window, argv[2])) {
            return Fail("Enter in the host field started no run");
        }
        if (!WaitFor([&] { return !IsBusy(window); }, 120000)) {
            return Fail("the run did not end");
        }
        std::printf("%d\n", static_cast<int>(SendMessageA(GetDlgItem(window, IDC_HOPLIST),
                                                          LVM_GETITEMCOUNT, 0, 0)));
        return 0;
    }
    if (std::strcmp(command, "await") == 0) {
        if (!WaitFor([&] { return IsBusy(window); }, 20000)) {
            return Fail("no run started");
        }
        if (!WaitFor([&] { return !IsBusy(window); }, 120000)) {
            return Fail("the run did not end");
        }
        std::printf("%d\n", static_cast<int>(SendMessageA(GetDlgItem(window, IDC_HOPLIST),
                                                          LVM_GETITEMCOUNT, 0, 0)));
        return 0;
    }
    if (std::strcmp(command, "escape") == 0 && argc == 3) {
        HANDLE program = OpenProgram(window);
        if (!StartRun(window, argv[2])) {
            return Fail("Enter in the host field started no run");
        }
        // The focus is in the hop table, the one control a run leaves enabled.
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        const DWORD start = GetTickCount();
        PressKey(info.hwndFocus != nullptr ? info.hwndFocus : window, VK_ESCAPE);
        if (WaitForSingleObject(program, 10000) != WAIT_OBJECT_0) {
            return Fail("the program did not end after Escape during a run");
        }
        std::printf("%lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
        return 0;
    }
    if (std::strcmp(command, "sysmenu") == 0) {
        // Alt+Space, as the keyboard opens it.
        PostMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return 0;
    }
    if (std::strcmp(command, "version") == 0) {
        PostMessageA(window, WM_SYSCOMMAND, IDM_VERSION, 0);
        return WaitFor([&] { return !IsWindowEnabled(window); }, 5000)
                   ? 0
                   : Fail("the version box did not open");
    }
    if (std::strcmp(command, "dismiss") == 0) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        if (info.hwndActive != nullptr && info.hwndActive != window) {
            PostMessageA(GetDlgItem(info.hwndActive, IDOK), BM_CLICK, 0, 0);
        }
        return WaitFor([&] { return IsWindowEnabled(window) != FALSE; }, 5000)
                   ? 0
                   : Fail("the version box did not close");
    }
    if (std::strcmp(command, "point") == 0 && argc == 3) {
        RECT r;
        if (!GetWindowRect(GetDlgItem(window, std::atoi(argv[2])), &r)) {
            return Fail("no such control");
        }
        std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return 0;
    }
    if (std::strcmp(command, "rect") == 0) {
        RECT r;
        GetWindowRect(window, &r);
        std::printf("%ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left, r.top);
        return 0;
    }
    if (std::strcmp(command, "state") == 0) {
        std::printf("%s %d\n", IsBusy(window) ? "busy" : "idle",
                    static_cast<int>(
                        SendMessageA(GetDlgItem(window, IDC_HOPLIST), LVM_GETITEMCOUNT, 0, 0)));
        return 0;
    }
    if (std::strcmp(command, "columns") == 0) {
        HWND list = GetDlgItem(window, IDC_HOPLIST);
        HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
        const int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        for (int column = 0; column < count; ++column) {
            std::printf("%s%d", column > 0 ? " " : "",
                        static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0)));
        }
        std::printf("\n");
        return count > 0 ? 0 : Fail("the hop table has no columns");
    }
    if (std::strcmp(command, "close") == 0) {
        HANDLE program = OpenProgram(window);
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        if (info.hwndMenuOwner != nullptr) {
            PostMessageA(info.hwndMenuOwner, WM_CANCELMODE, 0, 0);
        }
        if (info.hwndActive != nullptr && info.hwndActive != window) {
            PostMessageA(info.hwndActive, WM_COMMAND, IDOK, 0);
        }
        WaitFor([&] { return IsWindowEnabled(window) != FALSE; }, 5000);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
        return WaitForSingleObject(program, 10000) == WAIT_OBJECT_0
                   ? 0
                   : Fail("the program did not end after its Close button");
    }
    std::fprintf(stderr, "windriver: unknown command %s\n", command);
    return 2;
}
