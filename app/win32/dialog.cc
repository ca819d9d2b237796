// SPDX-License-Identifier: MIT
#include "app/win32/dialog.h"

#include <commctrl.h>

namespace {

// Where the template puts the dialog and whether it is visible from its creation. Both template
// forms start with their style; the extended form (DIALOGEX, which the program's script uses)
// has a version, a signature and a help id before its styles.
struct TEMPLATEPLACE {
    DWORD dwStyle;
    short x;
    short y;
};

BOOL ReadTemplatePlace(HINSTANCE instance, UINT templateId, TEMPLATEPLACE* place) {
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(templateId), RT_DIALOG);
    if (found == nullptr) {
        return FALSE;
    }
    HGLOBAL loaded = LoadResource(instance, found);
    const BYTE* data = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (data == nullptr || SizeofResource(instance, found) < 26) {
        return FALSE;
    }
    auto word = [data](size_t offset) {
        return static_cast<WORD>(data[offset] | (data[offset + 1] << 8));
    };
    auto dword = [&word](size_t offset) {
        return static_cast<DWORD>(word(offset) | (static_cast<DWORD>(word(offset + 2)) << 16));
    };
    const BOOL extended = word(0) == 1 && word(2) == 0xFFFF;
    // DLGTEMPLATEEX: version, signature, help id, extended style, style, item count, x, y.
    // DLGTEMPLATE: style, extended style, item count, x, y.
    place->dwStyle = extended ? dword(12) : dword(0);
    const size_t x = extended ? 18 : 10;
    place->x = static_cast<short>(word(x));
    place->y = static_cast<short>(word(x + 2));
    return TRUE;
}

// The messages whose dialog procedure gives its result as the return value instead of through
// DWLP_MSGRESULT.
BOOL ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_VKEYTOITEM:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

CDialog::CDialog(UINT templateId, CDialog* owner) : m_nTemplateId(templateId), m_pOwner(owner) {}

CDialog::~CDialog() {
    // A dialog object that goes while its window still exists (its run cannot end otherwise)
    // detaches from the window, so that no message reaches a destroyed object.
    if (m_hWnd != nullptr) {
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
    }
}

HINSTANCE CDialog::GetResourceInstance() {
    return GetModuleHandleA(nullptr);
}

BOOL CDialog::LoadKeyTable(UINT id) {
    m_hKeyTable = LoadAcceleratorsA(GetResourceInstance(), MAKEINTRESOURCEA(id));
    return m_hKeyTable != nullptr;
}

HWND CDialog::GetDlgItem(int id) const {
    return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr;
}

INT_PTR CDialog::DoModal() {
    TEMPLATEPLACE place;
    if (!ReadTemplatePlace(GetResourceInstance(), m_nTemplateId, &place)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    // The framework's rule: a template at (0, 0) that is not visible from its creation asks to
    // be centred, and the system's dialog manager does not do it on every system.
    m_bCenterOnInit = place.x == 0 && place.y == 0 && (place.dwStyle & WS_VISIBLE) == 0;
    m_bEnded = FALSE;
    m_nResult = 0;
    if (m_hKeyTable != nullptr) {
        return RunOwnLoop();
    }
    HWND owner = m_pOwner != nullptr ? m_pOwner->m_hWnd : nullptr;
    return DialogBoxParamW(GetResourceInstance(), MAKEINTRESOURCEW(m_nTemplateId), owner,
                           DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CDialog::RunOwnLoop() {
    HWND owner = m_pOwner != nullptr ? m_pOwner->m_hWnd : nullptr;
    HWND window = CreateDialogParamW(GetResourceInstance(), MAKEINTRESOURCEW(m_nTemplateId), owner,
                                     DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        return -1;
    }
    // Modal as the system's own modal dialogs are: the owner takes no input meanwhile.
    const BOOL disabledOwner = owner != nullptr && EnableWindow(owner, FALSE) == 0;
    if (!m_bEnded && !IsWindowVisible(window)) {
        ShowWindow(window, SW_SHOWNORMAL);
    }
    MSG message;
    while (!m_bEnded && m_hWnd != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            m_nResult = -1;
            break;
        }
        if (got == 0) {
            // A quit request belongs to the loop outside this one: it is passed on, and the
            // dialog ends as if cancelled.
            PostQuitMessage(static_cast<int>(message.wParam));
            m_nResult = IDCANCEL;
            break;
        }
        if (IsOwnKeyMessage(message) && (OnKeyMessage(message) || TranslateKeyTable(&message))) {
            continue;
        }
        if (IsDialogMessageW(m_hWnd, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The owner is enabled before the dialog goes, so that the system activates the owner and
    // not some other program's window.
    if (disabledOwner) {
        EnableWindow(owner, TRUE);
    }
    if (m_hWnd != nullptr) {
        DestroyWindow(m_hWnd);
    }
    return m_nResult;
}

BOOL CDialog::IsOwnKeyMessage(const MSG& message) const {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) {
        return FALSE;
    }
    return message.hwnd == m_hWnd || IsChild(m_hWnd, message.hwnd);
}

BOOL CDialog::TranslateKeyTable(MSG* message) {
    return m_hKeyTable != nullptr && TranslateAcceleratorW(m_hWnd, m_hKeyTable, message) != 0;
}

void CDialog::EndDialog(INT_PTR result) {
    if (m_hWnd == nullptr) {
        return;
    }
    if (m_hKeyTable == nullptr) {
        ::EndDialog(m_hWnd, result);
        return;
    }
    m_bEnded = TRUE;
    m_nResult = result;
    // Wakes the loop should it be waiting, for an end that came from another window's message.
    PostMessageA(m_hWnd, WM_NULL, 0, 0);
}

BOOL CDialog::OnInitDialog() {
    if (m_bCenterOnInit) {
        CenterWindow();
    }
    return TRUE;
}

void CDialog::OnCommand(int id, int, HWND) {
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(id);
    }
}

BOOL CDialog::OnKeyMessage(const MSG&) {
    return FALSE;
}

BOOL CDialog::OnNotify(int, NMHDR*, LRESULT*) {
    return FALSE;
}

BOOL CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) {
    return FALSE;
}

void CDialog::CenterWindow() {
    RECT area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT around = area;
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &around);
    }
    RECT self;
    GetWindowRect(m_hWnd, &self);
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    int x = around.left + (around.right - around.left - width) / 2;
    int y = around.top + (around.bottom - around.top - height) / 2;
    // Kept on the work area, so that a box over an owner at the screen's edge stays whole.
    if (x + width > area.right) {
        x = area.right - width;
    }
    if (y + height > area.bottom) {
        y = area.bottom - height;
    }
    x = x < area.left ? area.left : x;
    y = y < area.top ? area.top : y;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CDialog* dialog = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        dialog->m_hWnd = window;
    }
    CDialog* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Messages before WM_INITDIALOG (the font, the creation) keep the dialog manager's handling.
    if (dialog == nullptr) {
        return FALSE;
    }
    const INT_PTR handled = dialog->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        dialog->m_hWnd = nullptr;
    }
    return handled;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_NOTIFY: {
            NMHDR* header = reinterpret_cast<NMHDR*>(lParam);
            LRESULT result = 0;
            if (!OnNotify(static_cast<int>(header->idFrom), header, &result)) {
                return FALSE;
            }
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
        default: {
            LRESULT result = 0;
            if (!OnMessage(message, wParam, lParam, &result)) {
                return FALSE;
            }
            if (ReturnsResultDirectly(message)) {
                return static_cast<INT_PTR>(result);
            }
            SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
}
