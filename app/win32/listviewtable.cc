#include "app/win32/listviewtable.h"

#include <commctrl.h>

#include <vector>

int CListViewHopTable::InsertColumn(int column, const char* title, int format, int width) {
    LVCOLUMNA lvc = {};
    lvc.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    lvc.fmt = format;
    lvc.cx = width;
    lvc.pszText = const_cast<char*>(title);
    lvc.iSubItem = column;
    return static_cast<int>(SendMessageA(m_hList, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                                         reinterpret_cast<LPARAM>(&lvc)));
}

int CListViewHopTable::InsertItem(int item, const char* text, int image) {
    LVITEMA lvi = {};
    lvi.mask = LVIF_TEXT | LVIF_IMAGE;
    lvi.iItem = item;
    lvi.pszText = const_cast<char*>(text);
    lvi.iImage = image;
    return static_cast<int>(
        SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&lvi)));
}

BOOL CListViewHopTable::SetItemText(int item, int subItem, const char* text) {
    LVITEMA lvi = {};
    lvi.iSubItem = subItem;
    lvi.pszText = const_cast<char*>(text);
    return static_cast<BOOL>(SendMessageA(m_hList, LVM_SETITEMTEXTA, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(&lvi)));
}

std::string CListViewHopTable::GetItemText(int item, int subItem) const {
    // The list view says how many bytes it copied, not how long the text is: a copy that fills
    // the buffer may have been cut, so the buffer grows until the text fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        LVITEMA lvi = {};
        lvi.iSubItem = subItem;
        lvi.pszText = buffer.data();
        lvi.cchTextMax = static_cast<int>(buffer.size());
        buffer[0] = '\0';
        const LRESULT copied = SendMessageA(m_hList, LVM_GETITEMTEXTA, static_cast<WPARAM>(item),
                                            reinterpret_cast<LPARAM>(&lvi));
        if (copied < 0 || static_cast<size_t>(copied) + 1 < buffer.size()) {
            // The list view may hand back a pointer of its own instead of copying.
            return std::string(lvi.pszText != nullptr ? lvi.pszText : "");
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
