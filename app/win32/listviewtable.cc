// SPDX-License-Identifier: MIT
#include "app/win32/listviewtable.h"

#include <commctrl.h>

#include <vector>

#include "app/win32/programtext.h"
#include "platform/library.h"

int CListViewHopTable::GetSystemDpi() {
    // GetDeviceCaps is GDI32's, which the program binds from the system folder rather than
    // importing it by name, as it does every system library but KERNEL32 and USER32: the loader
    // looks for a library imported by name in the program's own folder first.
    using PFNGETDEVICECAPS = int(WINAPI*)(HDC, int);
    static const PFNGETDEVICECAPS getDeviceCaps = [] {
        const platform::HLIBRARY gdi = platform::LoadServiceLibrary("GDI32.DLL");
        return gdi != nullptr ? reinterpret_cast<PFNGETDEVICECAPS>(
                                    platform::GetEntryPoint(gdi, "GetDeviceCaps"))
                              : nullptr;
    }();
    HDC screen = getDeviceCaps != nullptr ? GetDC(nullptr) : nullptr;
    const int dpi = screen != nullptr ? getDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : kDesignDpi;
}

int CListViewHopTable::InsertColumn(int column, const char* title, int format, int width) {
    std::wstring text = WideFromProgramText(title);
    LVCOLUMNW lvc = {};
    lvc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    lvc.fmt = format;
    lvc.cx = ScaleWidth(width);
    lvc.pszText = text.data();
    lvc.iSubItem = column;
    return static_cast<int>(SendMessageW(m_hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                         reinterpret_cast<LPARAM>(&lvc)));
}

int CListViewHopTable::InsertItem(int item, const char* text, int image) {
    std::wstring wide = WideFromProgramText(text);
    LVITEMW lvi = {};
    lvi.mask = LVIF_TEXT | LVIF_IMAGE;
    lvi.iItem = item;
    lvi.pszText = wide.data();
    lvi.iImage = image;
    return static_cast<int>(
        SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&lvi)));
}

BOOL CListViewHopTable::SetItemText(int item, int subItem, const char* text) {
    std::wstring wide = WideFromProgramText(text);
    LVITEMW lvi = {};
    lvi.iSubItem = subItem;
    lvi.pszText = wide.data();
    return static_cast<BOOL>(SendMessageW(m_hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(&lvi)));
}

std::string CListViewHopTable::GetItemText(int item, int subItem) const {
    // The list view says how many characters it copied, not how long the text is: a copy that
    // fills the buffer may have been cut, so the buffer grows until the text fits with room to
    // spare.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW lvi = {};
        lvi.iSubItem = subItem;
        lvi.pszText = buffer.data();
        lvi.cchTextMax = static_cast<int>(buffer.size());
        buffer[0] = L'\0';
        const LRESULT copied = SendMessageW(m_hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                            reinterpret_cast<LPARAM>(&lvi));
        if (copied < 0 || static_cast<size_t>(copied) + 1 < buffer.size()) {
            // The list view may hand back a pointer of its own instead of copying.
            return lvi.pszText != nullptr ? ProgramTextFromWide(lvi.pszText) : std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

BOOL CListViewHopTable::GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                                          UINT* state) const {
    LVITEMA lvi = {};
    lvi.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    lvi.iItem = item;
    lvi.stateMask = stateMask;
    if (!SendMessageA(m_hList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&lvi))) {
        return FALSE;
    }
    *image = lvi.iImage;
    *data = lvi.lParam;
    *state = lvi.state & stateMask;
    return TRUE;
}

BOOL CListViewHopTable::SetItemAttributes(int item, UINT stateMask, int image, LPARAM data,
                                          UINT state) {
    LVITEMA lvi = {};
    lvi.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    lvi.iItem = item;
    lvi.iImage = image;
    lvi.lParam = data;
    lvi.stateMask = stateMask;
    lvi.state = state;
    return static_cast<BOOL>(
        SendMessageA(m_hList, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&lvi)));
}

int CListViewHopTable::GetItemCount() const {
    return static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
}

int CListViewHopTable::GetColumnCount() const {
    HWND header = reinterpret_cast<HWND>(SendMessageA(m_hList, LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

BOOL CListViewHopTable::DeleteAllItems() {
    return static_cast<BOOL>(SendMessageA(m_hList, LVM_DELETEALLITEMS, 0, 0));
}
