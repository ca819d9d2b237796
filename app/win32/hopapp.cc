#include "app/win32/hopapp.h"

#include <commctrl.h>

#include "app/win32/hopdialog.h"
#include "platform/sockets.h"
#include "res/resource.h"

std::wstring GetApplicationTitle() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring title(path, length < MAX_PATH ? length : 0);
    const size_t slash = title.find_last_of(L"\\/:");
    if (slash != std::wstring::npos) {
        title.erase(0, slash + 1);
    }
    const size_t dot = title.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) {
        title.erase(dot);
    }
    return title;
}

BOOL CHopApp::InitInstance() {
    // 1. The sockets service must start with version 1.1 exactly.
    //    The string table's wide text goes to the box as it is, as does the file's name, so
    //    that both read right on any system's code page.
    if (!platform::CheckSocketsStartup()) {
        wchar_t text[256] = L"";
        LoadStringW(CDialog::GetResourceInstance(), IDS_SOCKET_FAILED, text, 256);
        MessageBoxW(nullptr, text, GetApplicationTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }

    // 2. The dialogs host the common controls: the hop table is comctl32's list view. The
    //    three-dimensional look is the system's own for dialogs and needs nothing here.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    // 3. The main window, modal, until it closes.
    CHopDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // 4. The application ends now that its main window has closed.
    return FALSE;
}
