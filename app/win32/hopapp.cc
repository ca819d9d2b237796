#include "app/win32/hopapp.h"

#include <commctrl.h>

#include "app/win32/hopdialog.h"
#include "platform/sockets.h"
#include "res/resource.h"

std::string GetApplicationTitle() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string title(path, length < sizeof path ? length : 0);
    const size_t slash = title.find_last_of("\\/:");
    if (slash != std::string::npos) {
        title.erase(0, slash + 1);
    }
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        title.erase(dot);
    }
    return title;
}

BOOL CHopApp::InitInstance() {
    // 1. The sockets service must start with version 1.1 exactly.
    if (!platform::CheckSocketsStartup()) {
        char text[256] = "";
        LoadStringA(CDialog::GetResourceInstance(), IDS_SOCKET_FAILED, text, sizeof text);
        MessageBoxA(nullptr, text, GetApplicationTitle().c_str(), MB_OK | MB_ICONEXCLAMATION);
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
