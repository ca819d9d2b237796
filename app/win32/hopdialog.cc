// SPDX-License-Identifier: MIT
#include "app/win32/hopdialog.h"

#include <commctrl.h>

#include <vector>

#include "app/win32/programtext.h"
#include "app/win32/versiondialog.h"
#include "res/resource.h"

CHopDialog::CHopDialog() : CHopDialog(std::make_shared<CSentWindowLink>()) {}

namespace {

// Icon resource 128 in the size that the system metrics `width` and `height` give, from the
// resource's image of that size where it has one. LoadIcon gives the big size only, which the
// system would then shrink for the caption.
HICON LoadProgramIcon(int width, int height) {
    return static_cast<HICON>(
        LoadImageW(CDialog::GetResourceInstance(), MAKEINTRESOURCEW(IDI_APPICON), IMAGE_ICON,
                   GetSystemMetrics(width), GetSystemMetrics(height), LR_DEFAULTCOLOR));
}

}  // namespace

CHopDialog::CHopDialog(std::shared_ptr<CSentWindowLink> link)
    : CDialog(IDD_HOPDIALOG, nullptr),
      CHopMainWindow(link),
      m_hIcon(LoadProgramIcon(SM_CXICON, SM_CYICON)),
      m_hSmallIcon(LoadProgramIcon(SM_CXSMICON, SM_CYSMICON)),
      m_pSentLink(std::move(link)),
      m_table(nullptr) {
    LoadKeyTable(IDA_HOPDIALOG);
}

CHopDialog::~CHopDialog() {
    BeginClosing();
    // A window that outlives this object (CDialog's destructor destroys it) keeps no icon that
    // is gone.
    if (GetSafeHwnd() != nullptr) {
        SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_BIG, 0);
        SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_SMALL, 0);
    }
    for (HICON icon : {m_hIcon, m_hSmallIcon}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
}

BOOL CHopDialog::OnInitDialog() {
    // 1. The dialog's own initialisation.
    CDialog::OnInitDialog();
    m_table = CListViewHopTable(GetDlgItem(IDC_HOPLIST), CListViewHopTable::GetSystemDpi());

    // 2. The version item below a separator, when the window has a system menu and string 101
    //    is not empty. The string table holds wide text, which goes to the menu as it is: the
    //    ANSI functions would pass it through the system's code page, which lacks its Japanese
    //    characters on any system but a Japanese one.
    if (HMENU menu = GetSystemMenu(GetSafeHwnd(), FALSE)) {
        wchar_t item[256];
        if (LoadStringW(GetResourceInstance(), IDS_VERSION_ITEM, item, 256) > 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, IDM_VERSION, item);
        }
    }

    // 3. The big and the small icon, each of the system's size for it.
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hSmallIcon));

    // 4. and 5. The hop table's columns and the sort state.
    InitHopTable();

    // The run's requests may come from now on.
    m_pSentLink->Attach(GetSafeHwnd());

    // 6. The dialog manager puts the focus on the first control.
    return TRUE;
}

void CHopDialog::OnCommand(int id, int code, HWND control) {
    // The dialog manager makes Escape and a close request sent to the window the cancel command.
    if (!HandleCommand(id)) {
        CDialog::OnCommand(id, code, control);
    }
}

BOOL CHopDialog::OnKeyMessage(const MSG& message) {
    // Enter with Shift or Ctrl is not the key table's Enter, which names it without them. The
    // dialog manager would take it for the OK command or a click on the button that has the
    // focus, so that it ended the idle window from most controls and started a run from the
    // Start button: it goes nowhere instead, idle or busy. Only Enter itself starts a run, and
    // no Enter ends the window. With Alt it is a system key, which the dialog manager leaves
    // alone.
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) {
        return FALSE;
    }
    return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0;
}

BOOL CHopDialog::OnNotify(int id, NMHDR* header, LRESULT* result) {
    if (id == IDC_HOPLIST && header->code == LVN_COLUMNCLICK) {
        OnHeaderClick(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        *result = 0;
        return TRUE;
    }
    if (id == IDC_HOPLIST && header->code == LVN_KEYDOWN) {
        // The modifiers as the key's message left them, which the notification does not carry.
        BYTE held = 0;
        held |= GetKeyState(VK_SHIFT) < 0 ? FSHIFT : 0;
        held |= GetKeyState(VK_CONTROL) < 0 ? FCONTROL : 0;
        held |= GetKeyState(VK_MENU) < 0 ? FALT : 0;
        OnHopTableKey(reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey, held);
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

BOOL CHopDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case CSentWindowLink::WM_RUNREQUEST:
            m_pSentLink->OnRequest(lParam);
            *result = 0;
            return TRUE;
        case WM_SYSCOMMAND:
            *result = 0;
            return OnSystemCommand(static_cast<UINT>(wParam));
        case WM_PAINT:
            if (!IsIconic(GetSafeHwnd())) {
                return FALSE;
            }
            PaintMinimised();
            *result = 0;
            return TRUE;
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(m_hIcon);
            return TRUE;
        case WM_DESTROY:
            // However the window goes, no request of a run is carried out after this.
            BeginClosing();
            return FALSE;
        default:
            return FALSE;
    }
}

void CHopDialog::ShowVersionBox() {
    CVersionDialog box(this);
    box.DoModal();
}

BOOL CHopDialog::IsCloseItemEnabled() {
    // A window without a system menu has no Close item to grey; an item that the menu lacks
    // (GetMenuState's -1) counts as greyed.
    HMENU menu = GetSystemMenu(GetSafeHwnd(), FALSE);
    return menu == nullptr || (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0;
}

POINT CHopDialog::GetMinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                           int iconHeight) {
    // Signed division, truncating toward zero: the +1 puts an odd leftover pixel on the left.
    POINT at = {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
    return at;
}

void CHopDialog::PaintMinimised() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(GetSafeHwnd(), &paint);
    SendMessageA(GetSafeHwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(GetSafeHwnd(), &client);
    const POINT at =
        GetMinimisedIconPosition(client.right - client.left, client.bottom - client.top,
                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    DrawIcon(dc, at.x, at.y, m_hIcon);
    EndPaint(GetSafeHwnd(), &paint);
}

namespace {

// A moveable global block holding `size` bytes from `data`, as the clipboard takes it; null when
// there is no memory for it.
HGLOBAL CopyToGlobal(const void* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void* target = block != nullptr ? GlobalLock(block) : nullptr;
    if (target == nullptr) {
        if (block != nullptr) {
            GlobalFree(block);
        }
        return nullptr;
    }
    CopyMemory(target, data, size);
    GlobalUnlock(block);
    return block;
}

// Puts the block on the open clipboard, which then owns it; frees it when the clipboard refuses.
BOOL PutOnClipboard(UINT format, HGLOBAL block) {
    if (block == nullptr) {
        return FALSE;
    }
    if (SetClipboardData(format, block) == nullptr) {
        GlobalFree(block);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CHopDialog::PutTextOnClipboard(const std::string& text) {
    // The program's code page 932 text as wide text, and that again in the system's code page for
    // programs that read CF_TEXT: on a Japanese system the very bytes of the program's text, on
    // any other the wide text as far as the system's code page holds it.
    const std::wstring unicode = WideFromProgramText(text.c_str());
    const std::string ansi = AnsiTextFromWide(unicode.c_str());
    if (!OpenClipboard(GetSafeHwnd())) {
        return FALSE;
    }
    EmptyClipboard();
    BOOL put = PutOnClipboard(CF_TEXT, CopyToGlobal(ansi.c_str(), ansi.size() + 1));
    put = PutOnClipboard(CF_UNICODETEXT,
                         CopyToGlobal(unicode.c_str(), (unicode.size() + 1) * sizeof(wchar_t))) &&
          put;
    CloseClipboard();
    return put;
}

std::string CHopDialog::GetHostText() {
    // The field's wide text in the program's code page 932, as a Japanese system's ANSI
    // functions give it whatever the user's code page is: a character that code page 932 lacks
    // (typed on another system) becomes '?', which no host name holds, so such a host is not
    // found and the run ends as for any unknown host.
    HWND host = GetDlgItem(IDC_HOSTNAME);
    const int length = host != nullptr ? GetWindowTextLengthW(host) : 0;
    if (length <= 0) {
        return std::string();
    }
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    const int copied = GetWindowTextW(host, text.data(), length + 1);
    return copied > 0 ? ProgramTextFromWide(text.data(), copied) : std::string();
}

BOOL CHopDialog::IsControlEnabled(int id) {
    HWND control = GetDlgItem(id);
    return control != nullptr && IsWindowEnabled(control);
}

void CHopDialog::EnableControl(int id, BOOL bEnable) {
    HWND control = GetDlgItem(id);
    if (control == nullptr) {
        return;
    }
    // A disabled control loses the keyboard focus, and a dialog without a focus gets no key
    // messages it would act on: Escape and Enter would do nothing during a run. The focus goes
    // to the hop table, the control that stays usable, before its holder is disabled. Once the
    // window is idle again, the control that had the focus when the run started gets it back,
    // so that the user can trace the next host at once; a window without a focus then gives it
    // to the host field.
    HWND focus = GetFocus();
    if (!bEnable && focus == control) {
        SendMessageA(GetSafeHwnd(), WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(IDC_HOPLIST)), TRUE);
    }
    EnableWindow(control, bEnable);
    if (bEnable && control == m_hFocusBeforeRun) {
        m_hFocusBeforeRun = nullptr;
        SendMessageA(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    } else if (bEnable && id == IDC_HOSTNAME && (focus == nullptr || focus == GetSafeHwnd())) {
        SendMessageA(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }
}

void CHopDialog::EnableCloseItem(BOOL bEnable) {
    // The busy state greys the Close item first, before any control is disabled: the focus is
    // still where the user left it.
    if (!bEnable) {
        HWND focus = GetFocus();
        m_hFocusBeforeRun = focus != nullptr && IsChild(GetSafeHwnd(), focus) ? focus : nullptr;
    }
    // The run addresses the main window's system menu, which is this window's.
    if (HMENU menu = GetSystemMenu(GetSafeHwnd(), FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
    }
}
