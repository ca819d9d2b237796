// SPDX-License-Identifier: MIT
#include "res/resources.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "res/rcc/rcreader.h"
#include "res/resource.h"
#include "res/windefs.h"

namespace {

const DWORD kChild = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);

const RCSCRIPT& Script() {
    return GetResourceScript();
}

struct ExpectedControl {
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    DWORD style;
};

void ExpectControls(const RCDIALOG& dialog, const std::vector<ExpectedControl>& expected) {
    ASSERT_EQ(dialog.controls.size(), expected.size()) << "dialog " << dialog.nId;
    for (size_t i = 0; i < expected.size(); ++i) {
        const RCCONTROL& got = dialog.controls[i];
        const ExpectedControl& want = expected[i];
        SCOPED_TRACE("dialog " + std::to_string(dialog.nId) + ", control " + std::to_string(i));
        EXPECT_EQ(got.nId, want.id);
        EXPECT_EQ(got.szClass, want.className);
        EXPECT_EQ(got.szText, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.dwStyle, want.style);
        EXPECT_EQ(got.dwExStyle, 0u);
    }
}

// The main window's template: caption, size, the frame without minimise and maximise boxes, on
// the task bar, and its four controls in tab order with their texts, places and styles.
TEST(ProgramResources, MainWindowTemplate) {
    const RCSCRIPT& script = Script();
    ASSERT_EQ(script.dialogs.count(IDD_HOPDIALOG), 1u);
    const RCDIALOG& dialog = script.dialogs.at(IDD_HOPDIALOG);
    EXPECT_EQ(dialog.nId, 102);
    EXPECT_EQ(dialog.szCaption, "Lumivane Version1.00");
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 320);
    EXPECT_EQ(dialog.cy, 200);
    EXPECT_EQ(dialog.dwStyle, static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_VISIBLE |
                                                 WS_CAPTION | WS_SYSMENU | DS_SETFONT));
    EXPECT_EQ(dialog.dwStyle & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_EQ(dialog.dwExStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(dialog.szFontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(dialog.nPointSize, 9);
    ExpectControls(
        dialog,
        {
            {1001, "EDIT", "", 7, 7, 200, 14, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
            {1000, "BUTTON", "実行", 211, 7, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
            {2, "BUTTON", "閉じる", 263, 7, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON},
            {1002, "SysListView32", "List1", 7, 23, 306, 170, kChild | WS_BORDER | LVS_REPORT},
        });
    EXPECT_EQ(IDC_HOSTNAME, 1001);
    EXPECT_EQ(IDC_START, 1000);
    EXPECT_EQ(IDC_HOPLIST, 1002);
}

// The version box: caption, size, not visible from its creation (so it is centred), and its
// icon, two texts and default OK button.
TEST(ProgramResources, VersionBoxTemplate) {
    const RCSCRIPT& script = Script();
    ASSERT_EQ(script.dialogs.count(IDD_VERSION), 1u);
    const RCDIALOG& dialog = script.dialogs.at(IDD_VERSION);
    EXPECT_EQ(dialog.nId, 100);
    EXPECT_EQ(dialog.szCaption, "Lumivaneのﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_EQ(dialog.cx, 185);
    EXPECT_EQ(dialog.cy, 55);
    EXPECT_EQ(dialog.dwStyle,
              static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT));
    EXPECT_EQ(dialog.szFontName, "ＭＳ Ｐゴシック");
    EXPECT_EQ(dialog.nPointSize, 9);
    ExpectControls(
        dialog,
        {
            {-1, "STATIC", "128", 11, 17, 20, 21, kChild | SS_ICON},
            {-1, "STATIC", "Lumivane Version1.00", 40, 10, 71, 8,
             kChild | SS_LEFT | WS_GROUP | SS_NOPREFIX},
            {-1, "STATIC", "Copyright (C) Corvatek", 40, 25, 79, 8, kChild | SS_LEFT | WS_GROUP},
            {1, "BUTTON", "OK", 128, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
        });
    EXPECT_EQ(dialog.controls[0].nIconId, IDI_APPICON);
}

TEST(ProgramResources, StringsKeyTableAndLanguage) {
    const RCSCRIPT& script = Script();
    EXPECT_EQ(script.wLanguage, 0x0411);
    EXPECT_EQ(LoadResourceString(101), "Corvatek のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    EXPECT_EQ(LoadResourceString(IDS_SOCKET_FAILED), "Windows ｿｹｯﾄの初期化に失敗しました。");
    EXPECT_EQ(LoadResourceString(999), "");
    EXPECT_EQ(script.strings.size(), 2u);

    ASSERT_EQ(script.accelerators.count(132), 1u);
    const std::vector<RCACCEL>& keys = script.accelerators.at(IDA_HOPDIALOG);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].wKey, VK_RETURN);
    EXPECT_EQ(keys[0].wCommand, 32771);
    EXPECT_EQ(keys[0].wCommand, ID_START_KEY);
    EXPECT_EQ(keys[0].fFlags & (FSHIFT | FCONTROL | FALT), 0);
    EXPECT_NE(keys[0].fFlags & FVIRTKEY, 0);
    EXPECT_EQ(IDM_VERSION, 0x0010);
}

TEST(ProgramResources, VersionRecord) {
    const RCSCRIPT& script = Script();
    ASSERT_TRUE(script.bHasVersion);
    const RCVERSION& v = script.version;
    const WORD expected[4] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.wFileVersion[i], expected[i]) << i;
        EXPECT_EQ(v.wProductVersion[i], expected[i]) << i;
    }
    ASSERT_EQ(v.translations.size(), 1u);
    EXPECT_EQ(v.translations[0], std::make_pair(WORD{0x0411}, WORD{1200}));
    EXPECT_EQ(v.szStringBlock, "041104b0");
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"CompanyName", ""},
        {"FileDescription", "Corvatek MFC ｱﾌﾟﾘｹｰｼｮﾝ"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Corvatek"},
        {"LegalTrademarks", ""},
        {"ProductName", "Corvatek ｱﾌﾟﾘｹｰｼｮﾝ"},
        {"ProductVersion", "1, 0, 0, 1"},
    };
    EXPECT_EQ(v.strings, strings);
}

uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The icon the script names is built in and holds images of 16 colours in every size of
// Windows' big and small icons (res/make-icon.py: the big drawing's sizes, then the small
// one's), each a whole bitmap (header, palette, colour and mask bits) inside the file.
TEST(ProgramResources, IconHoldsEverySixteenColourImage) {
    const RCSCRIPT& script = Script();
    ASSERT_EQ(script.icons.count(IDI_APPICON), 1u);
    EXPECT_EQ(script.icons.at(IDI_APPICON).szFile, "lumivane.ico");
    const std::vector<BYTE>& file = script.icons.at(IDI_APPICON).bytes;
    const unsigned char* data = file.data();
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(Le16(data + 2), 1);  // An icon, not a cursor.
    const int sizes[] = {32, 40, 48, 64, 16, 20, 24};
    const int count = static_cast<int>(std::size(sizes));
    ASSERT_EQ(Le16(data + 4), count);
    ASSERT_GE(file.size(), 6u + 16u * count);
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = data + 6 + 16 * i;
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(entry[0], sizes[i]);
        EXPECT_EQ(entry[1], sizes[i]);
        EXPECT_EQ(entry[2], 16);        // Colours.
        EXPECT_EQ(Le16(entry + 6), 4);  // Bits a pixel.
        uint32_t length = Le32(entry + 8), offset = Le32(entry + 12);
        ASSERT_LE(static_cast<size_t>(offset) + length, file.size());
        const unsigned char* bitmap = data + offset;
        int n = sizes[i];
        size_t colourRow = static_cast<size_t>((n * 4 + 31) / 32 * 4);
        size_t maskRow = static_cast<size_t>((n + 31) / 32 * 4);
        EXPECT_EQ(length, 40 + 16 * 4 + n * (colourRow + maskRow));
        EXPECT_EQ(Le32(bitmap), 40u);
        EXPECT_EQ(static_cast<int>(Le32(bitmap + 4)), n);
        EXPECT_EQ(static_cast<int>(Le32(bitmap + 8)), 2 * n);  // Colour and mask together.
        EXPECT_EQ(Le16(bitmap + 14), 4);
    }
}

// The program's data is exactly what a fresh reading of the script gives: the build tool wrote
// out every field, and the build is not behind the script.
TEST(ProgramResources, DataIsTheScript) {
    const RCFILEREADER readFile =
        MakeFolderReader({LUMIVANE_RES_SOURCE_DIR, LUMIVANE_RES_BINARY_DIR});
    std::string text, path, error;
    ASSERT_TRUE(readFile("lumivane.rc", &path, &text));
    RCSCRIPT script;
    ASSERT_TRUE(ParseResourceScript(path, text, readFile, &script, &error)) << error;
    EXPECT_TRUE(script == GetResourceScript());
    EXPECT_EQ(script.dialogs.size(), 2u);
    EXPECT_EQ(script.icons.size(), 1u);
}

// The version record carries the project's one version number.
TEST(ProgramResources, VersionIsTheProjectVersion) {
    const RCVERSION& v = Script().version;
    std::string dotted, text;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.wFileVersion[i], v.wProductVersion[i]) << i;
        // Appended one after the other: a literal put in front of the number's text is what
        // GCC 12's optimiser takes for an overlapping copy (-Wrestrict).
        if (i > 0) {
            dotted += '.';
            text += ", ";
        }
        dotted += std::to_string(v.wFileVersion[i]);
        text += std::to_string(v.wFileVersion[i]);
    }
    EXPECT_EQ(dotted, LUMIVANE_PROJECT_VERSION);
    EXPECT_EQ(v.strings.at(2), std::make_pair(std::string("FileVersion"), text));
    EXPECT_EQ(v.strings.at(6), std::make_pair(std::string("ProductVersion"), text));
}

}  // namespace
