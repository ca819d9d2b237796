// SPDX-License-Identifier: MIT
#include "app/win32/hopapp.h"

#include <commctrl.h>

#include "app/win32/hopdialog.h"
#include "platform/library.h"

std::wstring GetApplicationTitle() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, length < MAX_PATH ? length : 0);
    const size_t slash = name.find_last_of(L"\\/:");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    return ApplicationTitleFromFileName(name);
}

void CHopApp::ShowMessageBox(UINT stringId) {
    wchar_t text[256] = L"";
    LoadStringW(CDialog::GetResourceInstance(), stringId, text, 256);
    MessageBoxW(nullptr, text, GetApplicationTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void CHopApp::RunMainWindow() {
    // The list view's class comes from the system folder's COMCTL32.DLL, bound here rather than
    // imported: imported by name, the library would be looked for in the program's own folder
    // first, where a library put beside the program would run in its place. It stays loaded,
    // as the window's class lives in it. Without it the dialog cannot be made, and the
    // start-up ends as when the dialog fails for any other reason.
    using PFNINITCOMMONCONTROLSEX = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const platform::HLIBRARY controlsLibrary = platform::LoadServiceLibrary("COMCTL32.DLL");
    const auto initCommonControlsEx =
        controlsLibrary != nullptr
            ? reinterpret_cast<PFNINITCOMMONCONTROLSEX>(
                  platform::GetEntryPoint(controlsLibrary, "InitCommonControlsEx"))
            : nullptr;
    if (initCommonControlsEx != nullptr) {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
        initCommonControlsEx(&controls);
    }
    CHopDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
}
