// SPDX-License-Identifier: MIT
// The resources as the Windows program carries them: this executable links the compiled
// resource script exactly as the program does, and the tests read each resource back through
// the system's resource functions and compare it, field by field, with the templates, strings,
// key table, icon and version record that the program's windows rely on.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"

namespace {

const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// The bytes of one resource in the Japanese language; empty when there is none.
std::vector<BYTE> Resource(LPCSTR type, WORD id) {
    HRSRC found = FindResourceExA(nullptr, type, MAKEINTRESOURCEA(id), kJapanese);
    if (found == nullptr) {
        return {};
    }
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    return std::vector<BYTE>(data, data + SizeofResource(nullptr, found));
}

// Reads the fields of a resource in order, as the system lays them out.
class Reader {
public:
    explicit Reader(const std::vector<BYTE>& data) : m_data(data) {}

    bool Failed() const { return m_failed; }
    WORD Word() { return Read<WORD>(); }
    DWORD Dword() { return Read<DWORD>(); }
    short Short() { return Read<short>(); }
    void Align(size_t to) { m_offset = (m_offset + to - 1) / to * to; }

    std::wstring Text() {
        std::wstring text;
        for (WORD c = Word(); c != 0 && !m_failed; c = Word()) {
            text.push_back(static_cast<wchar_t>(c));
        }
        return text;
    }

    // A name or an ordinal: an ordinal n comes back as "#n".
    std::wstring NameOrOrdinal() {
        if (Peek() == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return Text();
    }

private:
    template <typename T>
    T Read() {
        T value{};
        if (m_offset + sizeof value > m_data.size()) {
            m_failed = true;
            return value;
        }
        std::memcpy(&value, m_data.data() + m_offset, sizeof value);
        m_offset += sizeof value;
        return value;
    }
    WORD Peek() {
        const size_t offset = m_offset;
        const WORD value = Word();
        m_offset = offset;
        return value;
    }

    const std::vector<BYTE>& m_data;
    size_t m_offset = 0;
    bool m_failed = false;
};

struct Control {
    DWORD exStyle, style;
    short x, y, cx, cy;
    int id;
    std::wstring windowClass, text;
};

struct Dialog {
    DWORD exStyle, style;
    short x, y, cx, cy;
    std::wstring menu, windowClass, caption;
    WORD pointSize;
    std::wstring font;
    std::vector<Control> controls;
};

// An extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items).
bool ReadDialog(const std::vector<BYTE>& data, Dialog* dialog) {
    Reader r(data);
    if (r.Word() != 1 || r.Word() != 0xFFFF) {
        return false;
    }
    r.Dword();  // Help id.
    dialog->exStyle = r.Dword();
    dialog->style = r.Dword();
    const WORD count = r.Word();
    dialog->x = r.Short();
    dialog->y = r.Short();
    dialog->cx = r.Short();
    dialog->cy = r.Short();
    dialog->menu = r.NameOrOrdinal();
    dialog->windowClass = r.NameOrOrdinal();
    dialog->caption = r.Text();
    if (dialog->style & DS_SETFONT) {
        dialog->pointSize = r.Word();
        r.Word();  // Weight, italic and character set.
        r.Word();
        dialog->font = r.Text();
    }
    for (WORD i = 0; i < count; ++i) {
        r.Align(4);
        Control c;
        r.Dword();  // Help id.
        c.exStyle = r.Dword();
        c.style = r.Dword();
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        c.id = static_cast<int>(r.Dword());
        c.windowClass = r.NameOrOrdinal();
        c.text = r.NameOrOrdinal();
        const WORD extra = r.Word();
        for (WORD b = 0; b < extra; b += 2) {
            r.Word();
        }
        dialog->controls.push_back(c);
    }
    return !r.Failed();
}

void ExpectControl(const Control& actual, const Control& expected) {
    SCOPED_TRACE(::testing::Message() << "control " << expected.id);
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.windowClass, expected.windowClass);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.style, expected.style) << std::hex << (actual.style ^ expected.style);
    EXPECT_EQ(actual.exStyle, expected.exStyle);
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.cx, expected.cx);
    EXPECT_EQ(actual.cy, expected.cy);
}

// The system's predefined classes, as a template names them by ordinal.
const std::wstring kButton = L"#128", kEdit = L"#129", kStatic = L"#130";
const DWORD kChild = WS_CHILD | WS_VISIBLE;

// Given the main window's template, every field is as the window expects: a visible popup at
// (0, 0) with caption, system menu and modal frame but no minimise or maximise box, an
// application window, and its four controls in tab order, the list view's class in its own case.
TEST(ResourcesTest, MainWindowTemplate) {
    Dialog d;
    ASSERT_TRUE(ReadDialog(Resource(RT_DIALOG, IDD_HOPDIALOG), &d));
    EXPECT_EQ(d.style,
              DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(d.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 320);
    EXPECT_EQ(d.cy, 200);
    EXPECT_EQ(d.menu, L"");
    EXPECT_EQ(d.windowClass, L"");
    EXPECT_EQ(d.caption, L"Lumivane Version1.00");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.font, L"ＭＳ Ｐゴシック");
    ASSERT_EQ(d.controls.size(), 4u);
    const DWORD button = kChild | WS_TABSTOP | BS_PUSHBUTTON;
    ExpectControl(d.controls[0], {0, kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, 7,
                                  7, 200, 14, IDC_HOSTNAME, kEdit, L""});
    ExpectControl(d.controls[1], {0, button, 211, 7, 50, 14, IDC_START, kButton, L"実行"});
    ExpectControl(d.controls[2], {0, button, 263, 7, 50, 14, IDCANCEL, kButton, L"閉じる"});
    ExpectControl(d.controls[3], {0, kChild | LVS_REPORT | WS_BORDER, 7, 23, 306, 170, IDC_HOPLIST,
                                  L"SysListView32", L"List1"});
}

// Given the version box's template: a hidden popup to be centred, the icon at its full 20 x 21,
// both texts as groups (the first without prefix processing), and the default OK button.
TEST(ResourcesTest, VersionBoxTemplate) {
    Dialog d;
    ASSERT_TRUE(ReadDialog(Resource(RT_DIALOG, IDD_VERSION), &d));
    EXPECT_EQ(d.style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.cx, 185);
    EXPECT_EQ(d.cy, 55);
    EXPECT_EQ(d.caption, L"Lumivaneのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.font, L"ＭＳ Ｐゴシック");
    ASSERT_EQ(d.controls.size(), 4u);
    const int none = -1;  // IDC_STATIC
    ExpectControl(d.controls[0], {0, kChild | SS_ICON, 11, 17, 20, 21, none, kStatic,
                                  L"#" + std::to_wstring(IDI_APPICON)});
    ExpectControl(d.controls[1], {0, kChild | WS_GROUP | SS_LEFT | SS_NOPREFIX, 40, 10, 71, 8, none,
                                  kStatic, L"Lumivane Version1.00"});
    EXPECT_EQ(d.controls[2].style, kChild | WS_GROUP | SS_LEFT);
    EXPECT_EQ(d.controls[2].x, 40);
    EXPECT_EQ(d.controls[2].y, 25);
    EXPECT_EQ(d.controls[2].cx, 79);
    EXPECT_EQ(d.controls[2].cy, 8);
    EXPECT_FALSE(d.controls[2].text.empty());
    ExpectControl(d.controls[3], {0, kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 128, 7, 50,
                                  14, IDOK, kButton, L"OK"});
}

// A string of the string table, as UTF-16.
std::wstring TableString(UINT id) {
    const std::vector<BYTE> block = Resource(RT_STRING, static_cast<WORD>(id / 16 + 1));
    Reader r(block);
    for (UINT index = 0; index < id % 16; ++index) {
        const WORD length = r.Word();
        for (WORD i = 0; i < length; ++i) {
            r.Word();
        }
    }
    std::wstring text(r.Word(), L'\0');
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(r.Word());
    }
    return r.Failed() ? L"<missing>" : text;
}

// Given the string table, both strings are there; through the ANSI functions, which the program
// uses, they come out in code page 932.
TEST(ResourcesTest, Strings) {
    EXPECT_EQ(TableString(IDS_VERSION_ITEM), L"Corvatek のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    EXPECT_EQ(TableString(IDS_SOCKET_FAILED), L"Windows ｿｹｯﾄの初期化に失敗しました。");
    char text[256];
    ASSERT_GT(LoadStringA(GetModuleHandleA(nullptr), IDS_SOCKET_FAILED, text, sizeof text), 0);
    EXPECT_STREQ(text, "Windows ｿｹｯﾄの初期化に失敗しました。");
}

// Given the key table: one entry, Enter as a virtual key without Shift, Ctrl or Alt, giving the
// start command.
TEST(ResourcesTest, KeyTable) {
    const std::vector<BYTE> table = Resource(RT_ACCELERATOR, IDA_HOPDIALOG);
    ASSERT_EQ(table.size(), 8u) << "one entry of four words";
    Reader r(table);
    const WORD flags = r.Word();
    EXPECT_EQ(flags, FVIRTKEY | FNOINVERT | 0x80) << "0x80 marks the last entry";
    EXPECT_EQ(r.Word(), VK_RETURN);
    EXPECT_EQ(r.Word(), ID_START_KEY);
}

// Given the icon: one group with square images of 16 colours, one for each size of Windows' big
// and small icons at the display scales 100 to 200 %.
TEST(ResourcesTest, Icon) {
    const std::vector<BYTE> group = Resource(RT_GROUP_ICON, IDI_APPICON);
    Reader r(group);
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 1) << "an icon";
    const WORD count = r.Word();
    std::vector<int> sizes;
    for (WORD i = 0; i < count && !r.Failed(); ++i) {
        const WORD widthAndHeight = r.Word();
        const WORD colours = r.Word();
        r.Word();  // Planes.
        r.Word();  // Bits per pixel.
        r.Dword();
        r.Word();  // The image's own resource id.
        EXPECT_EQ(widthAndHeight & 0xFF, widthAndHeight >> 8) << "square";
        EXPECT_EQ(colours & 0xFF, 16);
        sizes.push_back(widthAndHeight & 0xFF);
    }
    ASSERT_FALSE(r.Failed());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64}));
}

// Given the version record: version 1.0.0.1, Japanese with Unicode strings, and its texts.
TEST(ResourcesTest, VersionRecord) {
    std::vector<BYTE> record = Resource(RT_VERSION, VS_VERSION_INFO);
    ASSERT_FALSE(record.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &size));
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    struct Entry {
        const wchar_t* name;
        const wchar_t* value;
    };
    const Entry entries[] = {
        {L"CompanyName", L""},
        {L"FileDescription", L"Corvatek MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
        {L"FileVersion", L"1, 0, 0, 1"},
        {L"InternalName", L"Corvatek"},
        {L"LegalTrademarks", L""},
        {L"ProductName", L"Corvatek ｱﾌﾟﾘｹｰｼｮﾝ"},
        {L"ProductVersion", L"1, 0, 0, 1"},
    };
    for (const Entry& e : entries) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041104b0\\") + e.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(record.data(), path.c_str(), reinterpret_cast<void**>(&value), &size))
            << e.name;
        EXPECT_EQ(std::wstring(value), e.value) << "as written, its NUL the terminator";
    }
}

}  // namespace
