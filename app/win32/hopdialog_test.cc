// SPDX-License-Identifier: MIT
// Tests of the Windows program's main window and version box, driven through their messages the
// way the system delivers a user's input: key messages posted to the focused control, clicks on
// the list view's header, system commands. The window runs on a thread of its own, as the
// program's main thread runs it; the test's thread waits for what the window shows.
//
// The runs trace through the held echo service (testing/heldicmp.h), which the runner puts into
// the system folder of the test's prefix from beside the executable, so that each test decides
// how far a run gets.
#include "platform/types.h"  // The sockets header, then windows.h.

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/win32/hopdialog.h"
#include "app/win32/listviewtable.h"
#include "app/win32/testing/heldicmp.h"
#include "platform/library.h"
#include "res/resource.h"
#include "tests/network/testnet.h"

namespace {

// The held echo service's controls, from the module the engine loads: the system folder's
// "ICMP.DLL", where the test's runner puts the held one.
struct HELDECHO {
    PFNHELDECHOSETLEVEL SetLevel = nullptr;
    PFNHELDECHOREQUESTS Requests = nullptr;
};

// The level that lets every request through.
constexpr LONG kReleased = 255;

HELDECHO& HeldEcho() {
    static HELDECHO held = [] {
        HELDECHO h;
        platform::HLIBRARY module = platform::LoadServiceLibrary("ICMP.DLL");
        if (module != nullptr) {
            h.SetLevel = reinterpret_cast<PFNHELDECHOSETLEVEL>(
                platform::GetEntryPoint(module, "HeldEchoSetLevel"));
            h.Requests = reinterpret_cast<PFNHELDECHOREQUESTS>(
                platform::GetEntryPoint(module, "HeldEchoRequests"));
        }
        return h;
    }();
    return held;
}

// Polls `condition` every 10 ms for up to `ms` milliseconds.
bool WaitFor(const std::function<bool()>& condition, DWORD ms = 5000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > ms) {
            return false;
        }
        Sleep(10);
    }
    return true;
}

// The main window, with a signal once it has initialised, and a count of the paint messages it
// handled itself while minimised and of those it left to the dialog's default.
class CTestHopDialog : public CHopDialog {
public:
    // A message that the test posts behind others and that the window counts in `*m_pMarks`:
    // once it is counted, the window's thread has handled every message posted before it.
    static constexpr UINT WM_TESTMARK = WM_APP + 0x100;

    HANDLE m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    volatile LONG m_nIconPaints = 0;
    volatile LONG m_nOtherPaints = 0;
    volatile LONG* m_pMarks = nullptr;  // The test's, which outlives this object.
    ~CTestHopDialog() override { CloseHandle(m_hReady); }

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CHopDialog::OnInitDialog();
        SetEvent(m_hReady);
        return result;
    }

    BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        const BOOL iconic = IsIconic(GetSafeHwnd());
        const BOOL handled = CHopDialog::OnMessage(message, wParam, lParam, result);
        if (message == WM_PAINT) {
            InterlockedIncrement(handled && iconic ? &m_nIconPaints : &m_nOtherPaints);
        }
        if (message == WM_TESTMARK && m_pMarks != nullptr) {
            InterlockedIncrement(m_pMarks);
            *result = 0;
            return TRUE;
        }
        return handled;
    }
};

// The main window running on a thread of its own, and what the tests do with it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hThread = CreateThread(nullptr, 0, WindowThread, this, 0, &m_nThreadId);
        ASSERT_NE(m_hThread, nullptr);
        ASSERT_TRUE(WaitFor([this] { return m_hDialogReady != nullptr; }));
        ASSERT_EQ(WaitForSingleObject(m_hDialogReady, 5000), WAIT_OBJECT_0);
        m_hWnd = m_pDialog->GetSafeHwnd();
        m_list = CListViewHopTable(Item(IDC_HOPLIST));
    }

    void TearDown() override {
        if (m_hThread == nullptr) {
            return;
        }
        if (IsWindow(m_hWnd)) {
            PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, 0);
        }
        EXPECT_EQ(WaitForSingleObject(m_hThread, 5000), WAIT_OBJECT_0);
        CloseHandle(m_hThread);
        // A run whose window went is left to end by itself; it must be gone before the next
        // test holds the echo service again.
        if (HeldEcho().SetLevel != nullptr) {
            HeldEcho().SetLevel(kReleased);
        }
        if (m_pLastRun) {
            EXPECT_TRUE(WaitFor([this] { return m_pLastRun->HasWorkerEnded() != FALSE; }));
        }
        // The engine's hop threads outlive a cancelled trace for as long as their probe lasts.
        EXPECT_TRUE(WaitFor([] { return CIcmpTracer::HopThreadsRunning() == 0; }));
    }

    static DWORD WINAPI WindowThread(void* param) {
        WindowTest* test = static_cast<WindowTest*>(param);
        auto dialog = std::make_unique<CTestHopDialog>();
        dialog->m_pMarks = &test->m_nMarks;
        test->m_pDialog = dialog.get();
        test->m_hDialogReady = dialog->m_hReady;
        test->m_nResult = dialog->DoModal();
        test->m_pLastRun = dialog->GetCurrentRun();
        test->m_bEnded = TRUE;
        return 0;
    }

    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }

    // Gives `control` the focus the way the dialog manager moves it.
    void Focus(HWND control) {
        SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    }

    // A key pressed and released while `target` has the focus, as the keyboard delivers it.
    void PressKey(HWND target, UINT key) {
        const UINT scan = MapVirtualKeyA(key, 0);
        PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
        PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
    }

    // Waits until the window's thread has handled every message posted to it so far, and what
    // they did at once, or until the window has gone. FALSE when it did neither.
    bool AwaitPostedMessages() {
        const LONG marks = m_nMarks;
        if (!PostMessageA(m_hWnd, CTestHopDialog::WM_TESTMARK, 0, 0)) {
            return !IsWindow(m_hWnd);
        }
        return WaitFor([&] { return m_nMarks != marks || m_bEnded; }, 2000);
    }

    // `key` pressed with `modifier` (VK_SHIFT, VK_CONTROL) held, while `target` has the focus:
    // the modifier is held in the keyboard state that the window's thread sees, which key
    // messages posted to it do not change (the two threads share it while attached), until the
    // window's thread has handled the key.
    void PressKeyWith(HWND target, UINT modifier, UINT key) {
        AttachThreadInput(GetCurrentThreadId(), m_nThreadId, TRUE);
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[modifier] = 0x80;
        SetKeyboardState(keys);
        PressKey(target, key);
        EXPECT_TRUE(AwaitPostedMessages()) << "the window did not handle the key";
        keys[modifier] = 0;
        SetKeyboardState(keys);
        AttachThreadInput(GetCurrentThreadId(), m_nThreadId, FALSE);
    }

    // The window's focus as its thread has it.
    HWND FocusOfWindow() {
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(m_nThreadId, &info);
        return info.hwndFocus;
    }

    // A left click on the header of `column`.
    void ClickHeader(int column) {
        HWND header = reinterpret_cast<HWND>(SendMessageA(Item(IDC_HOPLIST), LVM_GETHEADER, 0, 0));
        RECT item;
        SendMessageA(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&item));
        const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        SendMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(header, WM_LBUTTONUP, 0, at);
    }

    void SetHost(const char* text) { SetWindowTextA(Item(IDC_HOSTNAME), text); }

    int Rows() { return m_list.GetItemCount(); }
    std::string Cell(int row, int column) { return m_list.GetItemText(row, column); }

    // Column `column` of every row, top to bottom.
    std::vector<std::string> ColumnTexts(int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < Rows(); ++row) {
            texts.push_back(Cell(row, column));
        }
        return texts;
    }

    UINT CloseItemState() {
        return GetMenuState(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    }

    bool IsBusy() { return !IsWindowEnabled(Item(IDC_START)); }

    // Expects the busy state or the idle state on every control and the Close item.
    void ExpectBusy(bool busy, const char* when) {
        EXPECT_EQ(!IsWindowEnabled(Item(IDC_HOSTNAME)), busy) << when;
        EXPECT_EQ(!IsWindowEnabled(Item(IDC_START)), busy) << when;
        EXPECT_EQ(!IsWindowEnabled(Item(IDCANCEL)), busy) << when;
        EXPECT_TRUE(IsWindowEnabled(Item(IDC_HOPLIST))) << when;
        EXPECT_EQ((CloseItemState() & MF_GRAYED) != 0, busy) << when;
    }

    // The version box over the main window, once it is there.
    HWND FindVersionBox() {
        HWND found = nullptr;
        WaitFor([&] {
            found = nullptr;
            EnumThreadWindows(m_nThreadId, FindOwnedDialog, reinterpret_cast<LPARAM>(&found));
            return found != nullptr;
        });
        return found;
    }

    // EnumThreadWindows's callback: the first visible dialog with an owner.
    static BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM param) {
        char name[16];
        GetClassNameA(window, name, sizeof name);
        if (std::string(name) == "#32770" && IsWindowVisible(window) &&
            GetWindow(window, GW_OWNER) != nullptr) {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        }
        return TRUE;
    }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadId = 0;
    CTestHopDialog* volatile m_pDialog = nullptr;
    HANDLE volatile m_hDialogReady = nullptr;
    HWND m_hWnd = nullptr;
    CListViewHopTable m_list{nullptr};
    INT_PTR m_nResult = 0;
    volatile BOOL m_bEnded = FALSE;
    volatile LONG m_nMarks = 0;  // The window's count of WM_TESTMARK.
    std::shared_ptr<CTraceRun> m_pLastRun;
};

// The window tests whose runs go through the held echo service.
class HopDialogTest : public WindowTest {
protected:
    void SetUp() override {
        ASSERT_NE(HeldEcho().SetLevel, nullptr) << "the held ICMP.DLL is not in the system folder";
        HeldEcho().SetLevel(0);
        WindowTest::SetUp();
    }

    // The echo requests begun so far with that TTL, or with any for 0.
    LONG Requests(LONG ttl = 0) { return HeldEcho().Requests(ttl); }

    // Starts a run to the held service's destination with the Start button and waits until its
    // first probe of hop 1 is on its way (the engine sends several hops' probes side by side, in
    // no fixed order).
    void StartHeldRun() {
        SetHost("127.0.0.9");
        const LONG before = Requests(1);
        PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(IDC_START)));
        ASSERT_TRUE(WaitFor([&] { return Requests(1) > before; }));
    }

    // Starts a run, lets its first hop answer, closes the window with `close` and expects the
    // window gone at once and the run ended once its probes are let through.
    void ExpectClosingDuringRunCancels(const std::function<void()>& close);

    // Lets hops up to `hop` answer and waits for the row of each, one per hop.
    void PermitHop(int hop) {
        HeldEcho().SetLevel(hop);
        ASSERT_TRUE(WaitFor([&] { return Rows() == hop; })) << "rows: " << Rows();
    }
};

// The window as template 102 gives it: caption, frame, place, size in dialog units of the
// template's font, and the four controls in their tab order with their classes and styles.
TEST_F(HopDialogTest, WindowIsBuiltFromItsTemplate) {
    wchar_t caption[64];
    GetWindowTextW(m_hWnd, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Lumivane Version1.00");
    const LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(GetWindowLongA(m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    RECT window;
    GetWindowRect(m_hWnd, &window);
    EXPECT_EQ(window.left, 0);
    EXPECT_EQ(window.top, 0);

    // The dialog base units of 9-point "ＭＳ Ｐゴシック", worked out here from the font itself:
    // the average width of the 52 Latin letters, rounded, and the font's height.
    HDC dc = GetDC(m_hWnd);
    HFONT font = CreateFontW(-MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL,
                             FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"ＭＳ Ｐゴシック");
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SIZE letters;
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(m_hWnd, dc);
    const int baseX = (letters.cx / 26 + 1) / 2;
    const int baseY = metrics.tmHeight;
    auto toX = [&](int units) { return MulDiv(units, baseX, 4); };
    auto toY = [&](int units) { return MulDiv(units, baseY, 8); };
    RECT client;
    GetClientRect(m_hWnd, &client);
    EXPECT_EQ(client.right, toX(320));
    EXPECT_EQ(client.bottom, toY(200));

    struct CONTROL {
        int id;
        const char* className;
        const wchar_t* text;
        int x, y, cx, cy;
        LONG required;  // Styles the control must have.
        LONG absent;    // Styles it must not have.
    };
    const CONTROL controls[] = {
        {IDC_HOSTNAME, "Edit", L"", 7, 7, 200, 14, WS_TABSTOP | ES_AUTOHSCROLL, ES_MULTILINE},
        {IDC_START, "Button", L"実行", 211, 7, 50, 14, WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDCANCEL, "Button", L"閉じる", 263, 7, 50, 14, WS_TABSTOP, BS_DEFPUSHBUTTON},
        {IDC_HOPLIST, "SysListView32", L"List1", 7, 23, 306, 170, LVS_REPORT,
         WS_TABSTOP | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SORTASCENDING | LVS_SORTDESCENDING},
    };
    HWND child = GetWindow(m_hWnd, GW_CHILD);
    for (const CONTROL& c : controls) {
        ASSERT_NE(child, nullptr) << c.id;
        EXPECT_EQ(GetDlgCtrlID(child), c.id) << "tab order";
        char name[32];
        GetClassNameA(child, name, sizeof name);
        EXPECT_STREQ(name, c.className) << c.id;
        wchar_t text[32];
        GetWindowTextW(child, text, 32);
        EXPECT_EQ(std::wstring(text), c.text) << c.id;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, toX(c.x)) << c.id;
        EXPECT_EQ(r.top, toY(c.y)) << c.id;
        EXPECT_EQ(r.right - r.left, toX(c.cx)) << c.id;
        EXPECT_EQ(r.bottom - r.top, toY(c.cy)) << c.id;
        const LONG s = GetWindowLongA(child, GWL_STYLE);
        EXPECT_EQ(s & c.required, c.required) << c.id;
        EXPECT_EQ(s & c.absent, 0) << c.id;
        if (c.id == IDC_HOPLIST) {
            // The list view draws the template's border as a sunken edge of its own.
            EXPECT_TRUE((s & WS_BORDER) != 0 ||
                        (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0);
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);
    // Tab goes from the host field to Start, Close and back, past the hop table.
    EXPECT_EQ(GetNextDlgTabItem(m_hWnd, Item(IDC_HOSTNAME), FALSE), Item(IDC_START));
    EXPECT_EQ(GetNextDlgTabItem(m_hWnd, Item(IDC_START), FALSE), Item(IDCANCEL));
    EXPECT_EQ(GetNextDlgTabItem(m_hWnd, Item(IDCANCEL), FALSE), Item(IDC_HOSTNAME));
}

// The display scale that the test's runner gave the system (LUMIVANE_WINE_DPI, the prefix's
// LogPixels): 96 dots per inch unless it says otherwise.
int RunnersDpi() {
    const char* dpi = std::getenv("LUMIVANE_WINE_DPI");
    return dpi != nullptr && *dpi != '\0' ? std::atoi(dpi) : 96;
}

// The width and height of an icon's image.
SIZE IconSize(HICON icon) {
    SIZE size = {0, 0};
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return size;
    }
    BITMAP bitmap = {};
    GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
    size.cx = bitmap.bmWidth;
    // A monochrome icon's mask holds its colour and its mask bits one above the other.
    size.cy = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
    DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) {
        DeleteObject(info.hbmColor);
    }
    return size;
}

// The size of the image that the system picks from the program's icon resource for an icon of
// `width` x `height`, as LoadImage does; 0 x 0 when there is none.
SIZE IconImagePicked(int width, int height) {
    HMODULE module = GetModuleHandleA(nullptr);
    auto data = [module](LPCSTR name, LPCSTR type) -> const BYTE* {
        HRSRC found = FindResourceA(module, name, type);
        HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
        return loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    };
    SIZE size = {0, 0};
    const BYTE* group = data(MAKEINTRESOURCEA(IDI_APPICON), RT_GROUP_ICON);
    const int id = group != nullptr ? LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group), TRUE,
                                                                  width, height, LR_DEFAULTCOLOR)
                                    : 0;
    const BYTE* image = id != 0 ? data(MAKEINTRESOURCEA(id), RT_ICON) : nullptr;
    if (image != nullptr) {
        // The image's bitmap header; its height counts the colour and the mask bits.
        const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(image);
        size.cx = header->biWidth;
        size.cy = header->biHeight / 2;
    }
    return size;
}

// The six columns, with their titles in the ANSI code page and their widths in pixels of the
// system's display scale: the column table's widths at 96 dots per inch, scaled and rounded to
// the nearest pixel (a half away from zero, as MulDiv rounds). The window's big and small icons
// have the system's icon sizes, and the icon resource holds an image of each size, so that
// neither is a stretched image of another size.
TEST_F(HopDialogTest, HopTableColumnsAndIcons) {
    struct SCALE {
        int dpi;
        int widths[6];
    };
    const SCALE scales[] = {
        {96, {40, 40, 40, 40, 200, 90}},
        {120, {50, 50, 50, 50, 250, 113}},
        {144, {60, 60, 60, 60, 300, 135}},
        {192, {80, 80, 80, 80, 400, 180}},
    };
    const int dpi = RunnersDpi();
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), dpi) << "the runner's display scale";
    ReleaseDC(nullptr, screen);
    const SCALE* scale = nullptr;
    for (const SCALE& s : scales) {
        scale = s.dpi == dpi ? &s : scale;
    }
    ASSERT_NE(scale, nullptr) << "no widths for " << dpi << " dots per inch";

    const wchar_t* titles[] = {L"番号", L"最低", L"平均", L"最高", L"ホスト名", L"IPアドレス"};
    EXPECT_EQ(m_list.GetColumnCount(), kHopColumnCount);
    for (int column = 0; column < static_cast<int>(std::size(titles)); ++column) {
        wchar_t title[32] = L"";
        LVCOLUMNW lvc = {};
        lvc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        lvc.pszText = title;
        lvc.cchTextMax = 32;
        ASSERT_TRUE(SendMessageW(Item(IDC_HOPLIST), LVM_GETCOLUMNW, column,
                                 reinterpret_cast<LPARAM>(&lvc)));
        EXPECT_EQ(std::wstring(title), titles[column]) << column;
        EXPECT_EQ(SendMessageW(Item(IDC_HOPLIST), LVM_GETCOLUMNWIDTH, column, 0),
                  scale->widths[column])
            << "column " << column << " at " << dpi << " dots per inch";
        EXPECT_EQ(lvc.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << column;
    }

    HICON big = reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_GETICON, ICON_BIG, 0));
    HICON smallIcon = reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_QUERYDRAGICON, 0, 0)), big);
    struct ICONCASE {
        const char* name;
        HICON icon;
        int width, height;
    };
    for (const ICONCASE& c :
         {ICONCASE{"big", big, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)},
          ICONCASE{"small", smallIcon, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON)}}) {
        SCOPED_TRACE(c.name);
        const SIZE size = IconSize(c.icon);
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
        const SIZE picked = IconImagePicked(c.width, c.height);
        EXPECT_EQ(picked.cx, c.width) << "the icon has no image of the system's size";
        EXPECT_EQ(picked.cy, c.height);
    }
}

// The system menu: the system's items, then a separator and the version item; its Close item
// greyed exactly while a run is in progress.
TEST_F(HopDialogTest, SystemMenu) {
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_NE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_VERSION));
    wchar_t text[64] = L"";
    GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"Corvatek のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    EXPECT_EQ(CloseItemState() & MF_GRAYED, 0u);

    StartHeldRun();
    EXPECT_NE(CloseItemState() & MF_GRAYED, 0u);
    // Neither the close box's command nor Alt+F4 closes the window now.
    SendMessageA(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(m_hWnd, WM_SYSKEYDOWN, VK_F4, 1 | (KF_ALTDOWN << 16));
    Sleep(100);
    EXPECT_TRUE(IsWindow(m_hWnd));
    HeldEcho().SetLevel(kReleased);
    ASSERT_TRUE(WaitFor([&] { return !IsBusy(); }));
    EXPECT_EQ(CloseItemState() & MF_GRAYED, 0u);
}

// Enter starts a run whichever control has the focus, and never closes the window; Enter during
// the run starts no second run.
TEST_F(HopDialogTest, EnterStartsRunFromEveryControl) {
    SetHost("127.0.0.9");
    for (int id : {IDC_HOSTNAME, IDC_HOPLIST, IDC_START, static_cast<int>(IDCANCEL)}) {
        HeldEcho().SetLevel(0);
        Focus(Item(id));
        const LONG before = Requests(1);
        PressKey(Item(id), VK_RETURN);
        ASSERT_TRUE(WaitFor([&] { return Requests(1) > before; })) << id;
        EXPECT_TRUE(IsBusy()) << id;
        // Enter again, from the control that has the focus now.
        SendMessageTimeoutA(m_hWnd, WM_NULL, 0, 0, 0, 1000, nullptr);
        HWND focus = FocusOfWindow();
        EXPECT_EQ(focus, Item(IDC_HOPLIST)) << "the focus leaves the disabled controls: " << id;
        // A second run would send a probe of TTL 1 again; the first one's waits, and hop 1 sends
        // no other until it is answered.
        const LONG first = Requests(1);
        PressKey(focus != nullptr ? focus : m_hWnd, VK_RETURN);
        Sleep(200);
        EXPECT_EQ(Requests(1), first) << "a second run started: " << id;
        HeldEcho().SetLevel(kReleased);
        ASSERT_TRUE(WaitFor([&] { return !IsBusy(); })) << id;
        EXPECT_EQ(Rows(), 3) << id;
        EXPECT_TRUE(IsWindow(m_hWnd)) << id;
        // The control that had the focus when the run started has it again.
        EXPECT_TRUE(WaitFor([&] { return FocusOfWindow() == Item(id); }, 2000))
            << id << ": the focus is on " << GetDlgCtrlID(FocusOfWindow());
    }
}

// Enter with Shift or Ctrl held, from the control that has the focus, idle or during a run.
struct MODIFIEDENTER {
    UINT nModifier;  // VK_SHIFT or VK_CONTROL.
    int nFocus;      // The control id.
    bool bBusy;
};

std::ostream& operator<<(std::ostream& out, const MODIFIEDENTER& c) {
    return out << (c.nModifier == VK_SHIFT ? "Shift" : "Ctrl") << "+Enter on " << c.nFocus
               << (c.bBusy ? ", busy" : ", idle");
}

class ModifiedEnterTest : public HopDialogTest,
                          public ::testing::WithParamInterface<MODIFIEDENTER> {};

// Enter with Shift or Ctrl is not the key table's Enter, and does nothing: idle, whichever
// control has the focus, it neither starts a run nor closes the window, as the dialog manager
// would for its OK command or a click on the focused button; during a run, from the hop table,
// where the focus is then, it neither closes the window nor starts a second run, and the run
// goes on to its end.
TEST_P(ModifiedEnterTest, NeitherStartsNorCloses) {
    const MODIFIEDENTER& c = GetParam();
    SetHost("127.0.0.9");
    if (c.bBusy) {
        StartHeldRun();
    }
    Focus(Item(c.nFocus));
    ASSERT_EQ(FocusOfWindow(), Item(c.nFocus));
    const LONG before = Requests(1);
    PressKeyWith(Item(c.nFocus), c.nModifier, VK_RETURN);
    ASSERT_FALSE(m_bEnded || !IsWindow(m_hWnd))
        << "the window closed with " << (m_nResult == IDOK ? "the OK command" : "another command");
    EXPECT_EQ(IsBusy(), c.bBusy) << (c.bBusy ? "the run ended" : "a run started");
    // A second run, or the first, would send a probe of TTL 1 now; a run's first probe of hop 1
    // waits, and hop 1 sends no other until it is answered.
    Sleep(100);
    EXPECT_EQ(Requests(1), before) << "a probe of TTL 1 went out";
    if (c.bBusy) {
        PermitHop(1);
        HeldEcho().SetLevel(kReleased);
        ASSERT_TRUE(WaitFor([&] { return !IsBusy(); }));
        EXPECT_EQ(Rows(), 3);
        EXPECT_TRUE(IsWindow(m_hWnd));
    }
}

// A case's name, such as CtrlOnHostFieldIdle.
std::string ModifiedEnterName(const ::testing::TestParamInfo<MODIFIEDENTER>& info) {
    const MODIFIEDENTER& c = info.param;
    const char* control = c.nFocus == IDC_HOSTNAME  ? "HostField"
                          : c.nFocus == IDC_HOPLIST ? "HopTable"
                          : c.nFocus == IDC_START   ? "Start"
                                                    : "Close";
    return std::string(c.nModifier == VK_SHIFT ? "Shift" : "Ctrl") + "On" + control +
           (c.bBusy ? "Busy" : "Idle");
}

INSTANTIATE_TEST_SUITE_P(ShiftAndCtrl, ModifiedEnterTest,
                         ::testing::Values(MODIFIEDENTER{VK_SHIFT, IDC_HOSTNAME, false},
                                           MODIFIEDENTER{VK_SHIFT, IDC_HOPLIST, false},
                                           MODIFIEDENTER{VK_SHIFT, IDC_START, false},
                                           MODIFIEDENTER{VK_SHIFT, IDCANCEL, false},
                                           MODIFIEDENTER{VK_SHIFT, IDC_HOPLIST, true},
                                           MODIFIEDENTER{VK_CONTROL, IDC_HOSTNAME, false},
                                           MODIFIEDENTER{VK_CONTROL, IDC_HOPLIST, false},
                                           MODIFIEDENTER{VK_CONTROL, IDC_START, false},
                                           MODIFIEDENTER{VK_CONTROL, IDCANCEL, false},
                                           MODIFIEDENTER{VK_CONTROL, IDC_HOPLIST, true}),
                         ModifiedEnterName);

// The host field's text reaches the run in the program's code page 932, whatever the system's
// code page is: Japanese text as its code page 932 bytes, and a character that the code page
// lacks (typed on another system) as '?', never as a look-alike that names another host.
TEST_F(HopDialogTest, HostTextIsCodePage932) {
    struct CASE {
        const wchar_t* typed;
        const char* host;
    };
    for (const CASE& c :
         {CASE{L"127.0.0.9", "127.0.0.9"}, CASE{L"ホスト", "\x83\x7a\x83\x58\x83\x67"},
          CASE{L"r\u00e9seau.test", "r?seau.test"}, CASE{L"a\u2215b.test", "a?b.test"}}) {
        SetWindowTextW(Item(IDC_HOSTNAME), c.typed);
        EXPECT_EQ(m_pDialog->GetHostText(), c.host);
    }
}

// Rows arrive one by one at the top, with the hop number, the three times and the address; the
// busy state holds every control until the run ends.
TEST_F(HopDialogTest, RowsArriveAtTheTopDuringTheRun) {
    ExpectBusy(false, "before");
    StartHeldRun();
    ExpectBusy(true, "at the first probe");
    EXPECT_EQ(Rows(), 0);
    PermitHop(1);
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "10");
    EXPECT_EQ(Cell(0, 2), "11");
    EXPECT_EQ(Cell(0, 3), "12");
    EXPECT_EQ(Cell(0, 5), "127.0.0.1");
    ExpectBusy(true, "after hop 1");
    PermitHop(2);
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(Cell(0, 5), "127.0.0.2");
    PermitHop(3);
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(Cell(0, 5), "127.0.0.9");
    ASSERT_TRUE(WaitFor([&] { return !IsBusy(); }));
    ExpectBusy(false, "after the run");

    // A new run clears the table first.
    HeldEcho().SetLevel(0);
    StartHeldRun();
    EXPECT_EQ(Rows(), 0);
}

// Header clicks: ascending, descending, another column ascending; also during a run, where the
// next row still goes in at the top.
TEST_F(HopDialogTest, HeaderClicksSort) {
    HeldEcho().SetLevel(kReleased);
    SetHost("127.0.0.9");
    PostMessageA(m_hWnd, WM_COMMAND, IDC_START, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3 && !IsBusy(); }));
    ClickHeader(0);
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"1", "2", "3"}));
    ClickHeader(0);
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"3", "2", "1"}));
    ClickHeader(2);
    EXPECT_EQ(ColumnTexts(2), (std::vector<std::string>{"11", "21", "31"}));

    HeldEcho().SetLevel(0);
    StartHeldRun();
    PermitHop(1);
    PermitHop(2);
    ClickHeader(0);  // Column 0 after column 2: ascending.
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"1", "2"}));
    PermitHop(3);
    EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"3", "1", "2"}));
}

// Ctrl+C in the hop table puts every row on the clipboard (none is selected), in the table's
// order, below the run's host, its address and start time and the column titles, as CF_UNICODETEXT
// and as CF_TEXT in the ANSI code page; Ctrl+Insert copies only the selected rows.
TEST_F(HopDialogTest, CtrlCCopiesRows) {
    HeldEcho().SetLevel(kReleased);
    SetHost("127.0.0.9");
    PostMessageA(m_hWnd, WM_COMMAND, IDC_START, 0);
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3 && !IsBusy(); }));
    ClickHeader(0);  // Hops 1, 2, 3 from the top.

    auto copy = [&](UINT key) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        HWND list = Item(IDC_HOPLIST);
        Focus(list);
        PressKeyWith(list, VK_CONTROL, key);
        ASSERT_TRUE(WaitFor([] { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }))
            << key;
    };
    auto clipboard = [](UINT format) {
        std::string bytes;
        if (OpenClipboard(nullptr)) {
            HANDLE data = GetClipboardData(format);
            const char* text =
                data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
            if (text != nullptr) {
                bytes = format == CF_UNICODETEXT
                            ? std::string(text, wcslen(reinterpret_cast<const wchar_t*>(text)) * 2)
                            : std::string(text);
                GlobalUnlock(data);
            }
            CloseClipboard();
        }
        return bytes;
    };

    copy('C');
    const std::string wide = clipboard(CF_UNICODETEXT);
    std::wstring text(reinterpret_cast<const wchar_t*>(wide.data()), wide.size() / 2);
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        ASSERT_NE(end, std::wstring::npos) << "every line ends with CR LF";
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 20), L"127.0.0.9\t127.0.0.9\t") << "host, address, then the time";
    EXPECT_EQ(lines[0].size(), 20u + 19u);
    // The titles and the cells of the column table's columns, in its order; the titles the
    // system's wide text of the program's own, whatever columns follow them.
    auto cells = [](const std::wstring& line) {
        std::vector<std::wstring> split;
        for (size_t start = 0;;) {
            const size_t tab = line.find(L'\t', start);
            split.push_back(line.substr(start, tab - start));
            if (tab == std::wstring::npos) {
                return split;
            }
            start = tab + 1;
        }
    };
    const std::vector<std::wstring> titles = cells(lines[1]);
    ASSERT_EQ(titles.size(), static_cast<size_t>(kHopColumnCount));
    EXPECT_EQ(std::vector<std::wstring>(titles.begin(), titles.begin() + 6),
              (std::vector<std::wstring>{L"番号", L"最低", L"平均", L"最高", L"ホスト名",
                                         L"IPアドレス"}));
    const int addressColumn = HopColumnShowing(&HOPROW::szAddress);
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE(hop);
        const std::vector<std::wstring> row = cells(lines[static_cast<size_t>(hop) + 1]);
        ASSERT_EQ(row.size(), static_cast<size_t>(kHopColumnCount));
        const std::wstring base = std::to_wstring(10 * hop);
        EXPECT_EQ(
            std::vector<std::wstring>(row.begin(), row.begin() + 4),
            (std::vector<std::wstring>{std::to_wstring(hop), base, std::to_wstring(10 * hop + 1),
                                       std::to_wstring(10 * hop + 2)}));
        if (hop == 3) {
            EXPECT_EQ(row[static_cast<size_t>(addressColumn)], L"127.0.0.9");
        }
    }
    // The narrow text is the same text in the system's ANSI code page: on a Japanese system the
    // program's own code page 932 bytes.
    const std::string narrow = clipboard(CF_TEXT);
    std::string expected(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1,
                                                                 nullptr, 0, nullptr, nullptr)),
                         '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, expected.data(),
                        static_cast<int>(expected.size()), nullptr, nullptr);
    EXPECT_EQ(narrow + '\0', expected);
    if (GetACP() == 932) {
        EXPECT_NE(narrow.find("\x94\xd4\x8d\x86\t"), std::string::npos) << "番号 in code page 932";
    }

    // The middle row selected: Ctrl+Insert copies it alone.
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(Item(IDC_HOPLIST), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
    copy(VK_INSERT);
    const std::string selected = clipboard(CF_TEXT);
    EXPECT_EQ(std::count(selected.begin(), selected.end(), '\n'), 3) << selected;
    EXPECT_NE(selected.find("\r\n2\t20\t21\t22\t"), std::string::npos) << selected;
}

// The version box opens from the system menu, idle and busy, modal and centred over the main
// window, and its OK button closes it.
TEST_F(HopDialogTest, VersionBoxFromTheSystemMenu) {
    for (bool busy : {false, true}) {
        if (busy) {
            StartHeldRun();
        }
        PostMessageA(m_hWnd, WM_SYSCOMMAND, IDM_VERSION, 0);
        HWND box = FindVersionBox();
        ASSERT_NE(box, nullptr) << busy;
        EXPECT_EQ(GetWindow(box, GW_OWNER), m_hWnd);
        wchar_t caption[64];
        GetWindowTextW(box, caption, 64);
        EXPECT_EQ(std::wstring(caption), L"Lumivaneのﾊﾞｰｼﾞｮﾝ情報");
        EXPECT_FALSE(IsWindowEnabled(m_hWnd)) << "modal: " << busy;
        RECT outer, inner;
        GetWindowRect(m_hWnd, &outer);
        GetWindowRect(box, &inner);
        EXPECT_LE(std::abs((outer.left + outer.right) - (inner.left + inner.right)), 1) << busy;
        EXPECT_LE(std::abs((outer.top + outer.bottom) - (inner.top + inner.bottom)), 1) << busy;
        EXPECT_EQ(IsBusy(), busy);
        if (busy) {
            // The run goes on under the box: its rows still arrive.
            PermitHop(1);
        }
        PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); })) << busy;
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(m_hWnd) != FALSE; })) << busy;
        EXPECT_TRUE(IsWindow(m_hWnd));
    }
}

// Escape while idle closes the window through the cancel command.
TEST_F(HopDialogTest, EscapeWhileIdleCloses) {
    Focus(Item(IDC_HOSTNAME));
    PressKey(Item(IDC_HOSTNAME), VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return m_bEnded != FALSE; }));
    EXPECT_EQ(m_nResult, IDCANCEL);
}

// Escape during a run closes the window at once, though the run's probes are still out; the
// run, whose window has gone, never touches it and ends once its probes are answered. A close
// request sent straight to the window (WM_CLOSE, as a program ending another's window sends it)
// does the same.
TEST_F(HopDialogTest, EscapeDuringRunClosesAndCancels) {
    ExpectClosingDuringRunCancels([&] { PressKey(Item(IDC_HOPLIST), VK_ESCAPE); });
}

TEST_F(HopDialogTest, CloseRequestDuringRunClosesAndCancels) {
    ExpectClosingDuringRunCancels([&] { PostMessageA(m_hWnd, WM_CLOSE, 0, 0); });
}

void HopDialogTest::ExpectClosingDuringRunCancels(const std::function<void()>& close) {
    Focus(Item(IDC_HOSTNAME));
    StartHeldRun();
    PermitHop(1);
    close();
    ASSERT_TRUE(WaitFor([&] { return m_bEnded != FALSE; }, 2000));
    EXPECT_EQ(m_nResult, IDCANCEL);
    EXPECT_FALSE(IsWindow(m_hWnd));
    ASSERT_TRUE(m_pLastRun);
    EXPECT_FALSE(m_pLastRun->HasWorkerEnded());
    HeldEcho().SetLevel(kReleased);
    ASSERT_TRUE(WaitFor([&] { return m_pLastRun->HasWorkerEnded() != FALSE; }));
}

// Minimised, the window paints its icon itself; restored, it leaves painting to the dialog.
// Wine sends a minimised window no paint message of its own (it has no client area to show
// there), so the test sends the one that a system showing minimised windows as icons sends.
TEST_F(HopDialogTest, PaintsItsIconWhileMinimised) {
    ShowWindow(m_hWnd, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(m_hWnd) != FALSE; }));
    SendMessageA(m_hWnd, WM_PAINT, 0, 0);
    EXPECT_EQ(m_pDialog->m_nIconPaints, 1);
    ShowWindow(m_hWnd, SW_RESTORE);
    ASSERT_TRUE(WaitFor([&] { return !IsIconic(m_hWnd); }));
    const LONG iconPaints = m_pDialog->m_nIconPaints;
    const LONG otherPaints = m_pDialog->m_nOtherPaints;
    // Under Wine an invalidation made just after the restore is now and then never painted
    // (about once in fifteen runs of the suite), so the window is invalidated until a paint
    // comes.
    EXPECT_TRUE(WaitFor(
        [&] {
            RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            return m_pDialog->m_nOtherPaints > otherPaints;
        },
        2000));
    EXPECT_EQ(m_pDialog->m_nIconPaints, iconPaints);
}

// The window tests run under the Japanese system's ANSI code page 932, and with
// LUMIVANE_WINE_LOCALE=en_US under an English system's 1252, where every text that the tests
// above read through the wide functions must read exactly as on the Japanese system.
TEST(CodePage, IsTheRunnersLocales) {
    const char* locale = std::getenv("LUMIVANE_WINE_LOCALE");
    EXPECT_EQ(GetACP(), locale != nullptr && std::string(locale) == "en_US" ? 1252u : 932u);
}

// The minimised window's icon position: centred, an odd leftover pixel on the left and top.
TEST(MinimisedIcon, IsCentredWithTheOriginalRounding) {
    struct CASE {
        int width, height, x, y;
    };
    for (const CASE& c : {CASE{100, 60, 34, 14}, CASE{33, 33, 1, 1}, CASE{32, 31, 0, 0},
                          CASE{0, 0, -15, -15}, CASE{-1, 30, -16, 0}}) {
        const POINT at = CHopDialog::GetMinimisedIconPosition(c.width, c.height, 32, 32);
        EXPECT_EQ(at.x, c.x) << c.width;
        EXPECT_EQ(at.y, c.y) << c.height;
    }
}

// The main window tracing the test network (scripts/testnet.sh) through the system's own
// "ICMP.DLL", from the network's client namespace: a row for every hop but the silent one,
// newest at the top, with the hop number, times that grow from the smallest to the largest, the
// hosts file's name and the address. Skipped outside the network.
class TestNetworkTest : public WindowTest {
protected:
    void SetUp() override {
        if (TestNetwork::Get("LUMIVANE_TESTNET_HOPS").empty()) {
            GTEST_SKIP() << "not inside the test network (run through scripts/testnet.sh run)";
        }
        WindowTest::SetUp();
    }
};

TEST_F(TestNetworkTest, TracesTheNetwork) {
    TestNetwork network;
    std::string why;
    ASSERT_TRUE(network.Load(&why)) << why;
    ASSERT_FALSE(network.silentHops.empty()) << "the network needs a silent hop for this test";

    Focus(Item(IDC_HOSTNAME));
    SetHost(network.destinationName.c_str());
    PressKey(Item(IDC_HOSTNAME), VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return IsBusy(); }));
    // The silent hop costs one probe's full time-out, kRunTimeoutMs.
    ASSERT_TRUE(WaitFor([&] { return !IsBusy(); }, kRunTimeoutMs + 60000));

    std::vector<std::vector<std::string>> expected;  // Hop, name, address; newest first.
    for (size_t i = network.hops.size(); i-- > 0;) {
        if (network.silentHops.count(i + 1) == 0) {
            expected.push_back(
                {std::to_string(i + 1), network.names[i], DottedAddress(network.hops[i])});
        }
    }
    ASSERT_EQ(Rows(), static_cast<int>(expected.size()));
    for (int row = 0; row < Rows(); ++row) {
        EXPECT_EQ(Cell(row, 0), expected[row][0]) << row;
        EXPECT_EQ(Cell(row, 4), expected[row][1]) << row;
        EXPECT_EQ(Cell(row, 5), expected[row][2]) << row;
        const unsigned long min = std::strtoul(Cell(row, 1).c_str(), nullptr, 10);
        const unsigned long avg = std::strtoul(Cell(row, 2).c_str(), nullptr, 10);
        const unsigned long max = std::strtoul(Cell(row, 3).c_str(), nullptr, 10);
        EXPECT_TRUE(min <= avg && avg <= max && max < 1000)
            << row << ": " << min << " " << avg << " " << max;
    }
}

// A name that neither the hosts file nor a name server knows ends the run at once, with no row
// and no message.
TEST_F(TestNetworkTest, UnresolvableHostLeavesTheTableEmpty) {
    SetHost("nowhere.lumivane.test");
    // Sent, so that the run has started when the send returns.
    SendMessageA(m_hWnd, WM_COMMAND, IDC_START, 0);
    std::shared_ptr<CTraceRun> run = m_pDialog->GetCurrentRun();
    ASSERT_TRUE(run);
    ASSERT_TRUE(WaitFor([&] { return run->HasWorkerEnded() && !IsBusy(); }, 20000));
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(IsWindow(m_hWnd));
}

}  // namespace
