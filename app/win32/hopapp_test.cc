// SPDX-License-Identifier: MIT
// Tests of the Windows program's start-up where Windows Sockets does not start: the one message
// box, with string 103, OK and the exclamation icon, no owner and the executable's name as its
// caption, and no window of the program's own. WSAStartup is a test double, put in the place of
// the system's through the executable's imports, as no Windows refuses it on demand. And the
// built program's file as Windows' file properties show it.
#include "platform/types.h"  // The sockets header, then windows.h.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/win32/hopapp.h"
#include "tests/windows/socketsdouble.h"

namespace {

// What the watching thread saw of the program's windows while the start-up ran.
struct SEEN {
    DWORD threadId;
    HWND box = nullptr;
    std::wstring text;
    BOOL hasIcon = FALSE;  // The exclamation icon.
    BOOL hasOk = FALSE;
    BOOL hasCancel = FALSE;
    HWND owner = nullptr;
    int otherWindows = 0;
};

BOOL CALLBACK CountWindow(HWND window, LPARAM param) {
    SEEN* seen = reinterpret_cast<SEEN*>(param);
    if (window != seen->box && IsWindowVisible(window)) {
        ++seen->otherWindows;
    }
    return TRUE;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
    char name[16];
    GetClassNameA(child, name, sizeof name);
    if (std::string(name) == "Static" &&
        (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        // The system's icons are shared: the box shows the very handle that loading the
        // exclamation icon gives.
        HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        reinterpret_cast<SEEN*>(param)->hasIcon = icon == LoadIconA(nullptr, IDI_EXCLAMATION);
    }
    return TRUE;
}

// Waits for the message box on the start-up's thread, notes what it shows and presses OK.
DWORD WINAPI WatchForBox(void* param) {
    SEEN* seen = static_cast<SEEN*>(param);
    const std::wstring title = GetApplicationTitle();
    for (int tries = 0; tries < 500 && seen->box == nullptr; ++tries) {
        Sleep(10);
        HWND box = FindWindowW(L"#32770", title.c_str());
        if (box != nullptr && GetWindowThreadProcessId(box, nullptr) == seen->threadId &&
            IsWindowVisible(box)) {
            seen->box = box;
        }
    }
    if (seen->box == nullptr) {
        return 1;
    }
    wchar_t text[128] = L"";
    // The message box's text is its static control of id 0xFFFF.
    GetDlgItemTextW(seen->box, 0xFFFF, text, 128);
    seen->text = text;
    EnumChildWindows(seen->box, FindIcon, reinterpret_cast<LPARAM>(seen));
    seen->hasOk = GetDlgItem(seen->box, IDOK) != nullptr;
    seen->hasCancel = GetDlgItem(seen->box, IDCANCEL) != nullptr;
    seen->owner = GetWindow(seen->box, GW_OWNER);
    EnumThreadWindows(seen->threadId, CountWindow, reinterpret_cast<LPARAM>(seen));
    // LUMIVANE_HOLD_BOX_MS keeps the box open that long before OK, for its picture
    // (testing/screenshots.sh).
    if (const char* hold = std::getenv("LUMIVANE_HOLD_BOX_MS")) {
        Sleep(static_cast<DWORD>(std::strtoul(hold, nullptr, 10)));
    }
    PostMessageA(seen->box, WM_COMMAND, IDOK, 0);
    return 0;
}

// A start that fails outright, and one that grants another version than 1.1, which is cleaned
// up once; both show the box and end the start-up without a window.
TEST(SocketsFailure, ShowsTheMessageBoxAndNoWindow) {
    struct CASE {
        const char* name;
        int result;
        WORD granted;
        int cleanups;
    };
    for (const CASE& c :
         {CASE{"no sockets", WSASYSNOTREADY, 0, 0}, CASE{"version 2.2 granted", 0, 0x0202, 1},
          CASE{"version 1.0 granted", 0, 0x0001, 1}}) {
        testing_windows::CSocketsDouble sockets(c.result, c.granted);
        ASSERT_TRUE(sockets.IsInPlace()) << "the executable imports no WSAStartup";
        CHopApp app;
        SEEN seen;
        seen.threadId = GetCurrentThreadId();
        HANDLE watcher = CreateThread(nullptr, 0, WatchForBox, &seen, 0, nullptr);
        ASSERT_NE(watcher, nullptr);
        EXPECT_FALSE(app.InitInstance()) << c.name;
        ASSERT_EQ(WaitForSingleObject(watcher, 10000), WAIT_OBJECT_0) << c.name;
        DWORD watched = 1;
        GetExitCodeThread(watcher, &watched);
        CloseHandle(watcher);
        ASSERT_EQ(watched, 0u) << c.name << ": no message box captioned with the program's name";
        EXPECT_EQ(seen.text, L"Windows ｿｹｯﾄの初期化に失敗しました。") << c.name;
        EXPECT_TRUE(seen.hasIcon) << c.name;
        EXPECT_TRUE(seen.hasOk) << c.name;
        EXPECT_FALSE(seen.hasCancel) << c.name;
        EXPECT_EQ(seen.owner, nullptr) << c.name;
        EXPECT_EQ(seen.otherWindows, 0) << c.name;
        EXPECT_EQ(sockets.GetStarts(), 1) << c.name;
        EXPECT_EQ(sockets.GetRequestedVersion(), 0x0101) << c.name;
        EXPECT_EQ(sockets.GetCleanups(), c.cleanups) << c.name;
        EXPECT_EQ(app.m_pMainWnd, nullptr) << c.name;
    }
}

// The box reads as on a Japanese system under the English locale's code page 1252 as well
// (LUMIVANE_WINE_LOCALE=en_US), where its test runs a second time.
TEST(SocketsFailure, RunsUnderTheRunnersLocale) {
    const char* locale = std::getenv("LUMIVANE_WINE_LOCALE");
    EXPECT_EQ(GetACP(), locale != nullptr && std::string(locale) == "en_US" ? 1252u : 932u);
}

// The caption: the executable's file name without its folder and extension.
TEST(SocketsFailure, TitleIsTheExecutablesName) {
    EXPECT_EQ(GetApplicationTitle(), L"hopapp_test");
}

// The built program as Windows' file properties show it: a GUI program, with the version record
// (1.0.0.1, Japanese, the product name) and icon 128 in its resources. The test finds the program
// through LUMIVANE_PROGRAM_EXE.
TEST(ProgramFile, IsAGuiProgramWithItsVersionRecordAndIcon) {
    const char* path = std::getenv("LUMIVANE_PROGRAM_EXE");
    if (path == nullptr) {
        GTEST_SKIP() << "LUMIVANE_PROGRAM_EXE does not name the built program";
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u) << path;
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\041104b0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Corvatek ｱﾌﾟﾘｹｰｼｮﾝ");

    HMODULE program = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(FindResourceA(program, MAKEINTRESOURCEA(128), RT_GROUP_ICON), nullptr) << "icon 128";
    FreeLibrary(program);

    // The subsystem, from the file's own headers.
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<BYTE> head(4096);
    DWORD read = 0;
    ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_GE(read, sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    ASSERT_LT(static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32), read);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(head.data() + dos->e_lfanew);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The built program's application manifest, resource 1 of type 24, as the system reads it: a
// manifest that the system's own reader takes (an activation context made from it), with the
// execution level asInvoker in the namespace that Windows XP reads, every supported system up to
// Windows 10 and 11, system DPI awareness, the program's version, and no version 6 of the common
// controls, which would change the window's classic look.
TEST(ProgramFile, CarriesItsManifest) {
    const char* path = std::getenv("LUMIVANE_PROGRAM_EXE");
    if (path == nullptr) {
        GTEST_SKIP() << "LUMIVANE_PROGRAM_EXE does not name the built program";
    }
    HMODULE program = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC found = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr) << "no resource 1 of type 24";
    const char* data = static_cast<const char*>(LockResource(LoadResource(program, found)));
    const std::string manifest(data, SizeofResource(program, found));
    FreeLibrary(program);

    EXPECT_EQ(manifest.rfind("<?xml ", 0), 0u);
    for (const char* part : {
             "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">",
             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
             "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Windows Vista
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             ">true</dpiAware>",
             "version=\"" LUMIVANE_PROJECT_VERSION "\"",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);

    ACTCTXA context = {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path;
    context.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE activation = CreateActCtxA(&context);
    EXPECT_NE(activation, INVALID_HANDLE_VALUE)
        << "the system's reader refused it: " << GetLastError();
    if (activation != INVALID_HANDLE_VALUE) {
        ReleaseActCtx(activation);
    }
}

}  // namespace
