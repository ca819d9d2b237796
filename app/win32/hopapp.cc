// SPDX-License-Identifier: MIT
#include "app/win32/hopapp.h"

#include <commctrl.h>

#include "app/win32/hopdialog.h"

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
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    CHopDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
}
