/*
 * These tests feed small resource scripts, written as string literals, to ParseResourceScript and
 * compare the resulting RCSCRIPT with values worked out by hand. Scripts with an include usually
 * go through Parse, whose in-memory reader stands in for the disk, and single control statements
 * are first wrapped in a dialog by DialogAround. Tables of cases cover control styles, numbers and
 * strings, and refusals, where both the message and the untouched output record matter. Each case
 * starts from a fresh record, so no result leaks into the next.
 */
#include "res/rcscript.h"

#include <gtest/gtest.h>

#include <string>

#include "res/windefs.h"

namespace {

// Equals 0x50000000, the two bits every expected control style in this file starts from. The cast
// brings the 64-bit constants of res/windefs.h down to the type of the style fields.
const DWORD kChild = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);

// Reads `text` with one includable header, "ids.h".
BOOL Parse(const std::string& text, RCSCRIPT* script, std::string* error,
           const std::string& header = "#define IDD_ONE 100\n#define IDC_ONE 1000\n") {
    // The lambda holds its own copy of the header text. Every name but "ids.h" fails, and the
    // "missing.h" case among the refusals depends on that.
    RCINCLUDEREADER reader = [header](const std::string& name, std::string* out) {
        if (name != "ids.h") {
            return FALSE;
        }
        *out = header;
        return TRUE;
    };
    return ParseResourceScript(text, reader, script, error);
}

std::string DialogAround(const std::string& controls) {
    return "#include \"ids.h\"\n"
           "IDD_ONE DIALOG 0, 0, 100, 50\n"
           "BEGIN\n" +
           controls +
           "\n"
           "END\n";
}

// Each control statement gets the resource compiler's default styles, and its optional style
// arguments add to them (or, with NOT, take away).
TEST(ResourceScript, ControlStatementsGetTheirDefaultStyles) {
    // The two style members hold the whole expected value, not just what the statement adds, so a
    // stray default bit fails the case too.
    struct Case {
        const char* statement;
        const char* className;
        const char* text;
        int id;
        DWORD style;
        DWORD exStyle;
    };
    // For example, EDITTEXT starts as 0x50000000 | 0x00800000 | 0x00010000 = 0x50810000; adding
    // ES_AUTOHSCROLL (0x80) and taking away WS_BORDER leaves 0x50010080. PUSHBUTTON with NOT
    // WS_TABSTOP ends as plain kChild because BS_PUSHBUTTON is 0. The CONTROL rows show that this
    // statement adds no WS_TABSTOP or WS_GROUP by itself, and that the unquoted class name button
    // is stored as "BUTTON".
    const Case cases[] = {
        {"LTEXT \"a\", 5, 1, 2, 3, 4", "STATIC", "a", 5, kChild | SS_LEFT | WS_GROUP, 0},
        {"RTEXT \"a\", 5, 1, 2, 3, 4", "STATIC", "a", 5, kChild | SS_RIGHT | WS_GROUP, 0},
        {"CTEXT \"a\", 5, 1, 2, 3, 4, SS_NOPREFIX", "STATIC", "a", 5,
         kChild | SS_CENTER | WS_GROUP | SS_NOPREFIX, 0},
        {"PUSHBUTTON \"b\", IDC_ONE, 1, 2, 3, 4", "BUTTON", "b", 1000,
         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
        {"PUSHBUTTON \"b\", IDOK, 1, 2, 3, 4, NOT WS_TABSTOP", "BUTTON", "b", 1, kChild, 0},
        {"DEFPUSHBUTTON \"b\", IDOK, 1, 2, 3, 4, WS_GROUP, WS_EX_STATICEDGE", "BUTTON", "b", 1,
         kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, WS_EX_STATICEDGE},
        {"EDITTEXT IDC_ONE, 1, 2, 3, 4", "EDIT", "", 1000, kChild | WS_BORDER | WS_TABSTOP, 0},
        {"EDITTEXT IDC_ONE, 1, 2, 3, 4, ES_AUTOHSCROLL | NOT WS_BORDER", "EDIT", "", 1000,
         kChild | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {"ICON 128, IDC_STATIC, 1, 2, 3, 4", "STATIC", "128", -1, kChild | SS_ICON, 0},
        {"CONTROL \"List1\", IDC_ONE, \"SysListView32\", LVS_REPORT | WS_BORDER, 1, 2, 3, 4",
         "SysListView32", "List1", 1000, kChild | LVS_REPORT | WS_BORDER, 0},
        {"CONTROL \"x\", 7, button, BS_DEFPUSHBUTTON, 1, 2, 3, 4, WS_EX_CLIENTEDGE", "BUTTON", "x",
         7, kChild | BS_DEFPUSHBUTTON, WS_EX_CLIENTEDGE},
    };
    for (const Case& c : cases) {
        RCSCRIPT script;
        std::string error;
        // An assertion rather than an expectation: the lines below read the parsed dialog, which
        // means nothing after a failure. It ends the whole test, so later rows are not tried.
        ASSERT_TRUE(Parse(DialogAround(c.statement), &script, &error))
            << c.statement << ": " << error;
        // Indexing the map creates an empty dialog if number 100 is absent; the size check that
        // follows then fails before controls[0] is touched.
        const std::vector<RCCONTROL>& controls = script.dialogs[100].controls;
        ASSERT_EQ(controls.size(), 1u) << c.statement;
        const RCCONTROL& control = controls[0];
        EXPECT_EQ(control.szClass, c.className) << c.statement;
        EXPECT_EQ(control.szText, c.text) << c.statement;
        EXPECT_EQ(control.nId, c.id) << c.statement;
        EXPECT_EQ(control.dwStyle, c.style) << c.statement;
        EXPECT_EQ(control.dwExStyle, c.exStyle) << c.statement;
        // The four numbers differ from one another, so two swapped fields cannot pass unnoticed.
        EXPECT_EQ(control.x, 1) << c.statement;
        EXPECT_EQ(control.y, 2) << c.statement;
        EXPECT_EQ(control.cx, 3) << c.statement;
        EXPECT_EQ(control.cy, 4) << c.statement;
    }
}

// A dialog without STYLE gets the compiler's default; STYLE replaces it; a caption adds
// WS_CAPTION and a font DS_SETFONT. Controls keep the script's order.
TEST(ResourceScript, DialogOptions) {
    RCSCRIPT script;
    std::string error;
    // Dialog 1 has no options at all, and dialog 2 has every option tested here. They also cover
    // both spellings of the body, BEGIN/END and braces. The fifth number of the DIALOGEX line, 99,
    // is the help id; it has to be accepted without shifting the position or size.
    ASSERT_TRUE(
        Parse("#include \"ids.h\"\n"
              "1 DIALOG 1, 2, 30, 40\n"
              "BEGIN\n"
              "END\n"
              "2 DIALOGEX 0, 0, 30, 40, 99\n"
              "STYLE DS_MODALFRAME | WS_POPUP\n"
              "EXSTYLE WS_EX_APPWINDOW\n"
              "CAPTION \"Title\"\n"
              "FONT 9, \"Face\", 400, 0, 0x1\n"
              "{\n"
              "    LTEXT \"first\", 10, 0, 0, 1, 1\n"
              "    LTEXT \"second\", 11, 0, 0, 1, 1\n"
              "}\n",
              &script, &error))
        << error;
    const RCDIALOG& plain = script.dialogs[1];
    EXPECT_FALSE(plain.bExtended);
    // The default comes to 0x80000000 | 0x00800000 | 0x00080000 = 0x80880000.
    EXPECT_EQ(plain.dwStyle, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU));
    EXPECT_EQ(plain.x, 1);
    EXPECT_EQ(plain.y, 2);
    EXPECT_TRUE(plain.szFontName.empty());

    const RCDIALOG& full = script.dialogs[2];
    EXPECT_TRUE(full.bExtended);
    // The STYLE line gives 0x80000080, the caption adds 0x00C00000 and the font 0x40, together
    // 0x80C000C0. WS_SYSMENU must be missing: it belongs to the default, which STYLE replaces
    // rather than extends.
    EXPECT_EQ(full.dwStyle, static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(full.dwExStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(full.szCaption, "Title");
    EXPECT_EQ(full.szFontName, "Face");
    EXPECT_EQ(full.nPointSize, 9);
    EXPECT_EQ(full.cx, 30);
    EXPECT_EQ(full.cy, 40);
    ASSERT_EQ(full.controls.size(), 2u);
    EXPECT_EQ(full.controls[0].szText, "first");
    EXPECT_EQ(full.controls[1].szText, "second");
}

// Numbers and names as #define lines, expressions and string escapes give the compiler's values.
TEST(ResourceScript, NumbersAndStrings) {
    struct Case {
        const char* entry;
        int id;
        const char* text;
    };
    // The ids are worked out in 32 bits: 4294967297 is 2^32 + 1 and becomes 1, and ~0xFFFFFFF0
    // leaves 0xF, which is 15. IDC_ONE | 3 is 1000 | 3 = 1003, since the two lowest bits of 1000
    // are clear. In the texts a doubled quote stands for one quote, and \x41 and octal \101 are
    // both 65, the letter A. The comma after the id is optional.
    const Case cases[] = {
        {"0x10L \"hex\"", 16, "hex"},
        {"(IDC_ONE | 3), \"parenthesised\"", 1003, "parenthesised"},
        {"-1 \"negative\"", -1, "negative"},
        {"~0xFFFFFFF0 \"complement\"", 15, "complement"},
        {"4294967297 \"wraps to 32 bits\"", 1, "wraps to 32 bits"},
        {"IDC_ONE \"a \"\"quote\"\" and \\\"another\\\"\"", 1000, "a \"quote\" and \"another\""},
        {"2 \"tab\\tnewline\\nbackslash\\\\\"", 2, "tab\tnewline\nbackslash\\"},
        {"3 \"\\x41\\101\"", 3, "AA"},
        {"5 \"日本語 ｶﾀｶﾅ\"", 5, "日本語 ｶﾀｶﾅ"},
    };
    for (const Case& c : cases) {
        RCSCRIPT script;
        std::string error;
        // The code page line is needed for the Japanese row: without it, a string with non-ASCII
        // text is refused, as a case further down checks.
        std::string text = std::string("#include \"ids.h\"\n#pragma code_page(65001)\n") +
                           "STRINGTABLE\nBEGIN\n    " + c.entry + "\nEND\n";
        ASSERT_TRUE(Parse(text, &script, &error)) << c.entry << ": " << error;
        // Looked up with count first, because indexing would insert an empty string under a wrong
        // id and hide which of the two was at fault.
        ASSERT_EQ(script.strings.count(c.id), 1u) << c.entry;
        EXPECT_EQ(script.strings[c.id], c.text) << c.entry;
    }
}

// Two virtual keys and two character keys share one table, so the flags must be worked out for
// each entry and not carried over from the one before.
TEST(ResourceScript, KeyTablesAndLanguage) {
    RCSCRIPT script;
    std::string error;
    ASSERT_TRUE(
        Parse("LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n"
              "7 ACCELERATORS\n"
              "BEGIN\n"
              "    VK_RETURN, 100, VIRTKEY, NOINVERT\n"
              "    VK_F1, 101, VIRTKEY, CONTROL, SHIFT, ALT\n"
              "    \"a\", 102\n"
              "    \"^C\", 103, ASCII\n"
              "END\n",
              &script, &error))
        << error;
    // The sublanguage sits above the ten bits of the primary language: (1 << 10) | 0x11 = 0x411.
    EXPECT_EQ(script.wLanguage, 0x0411);
    const std::vector<RCACCEL>& keys = script.accelerators[7];
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].wKey, VK_RETURN);
    EXPECT_EQ(keys[0].wCommand, 100);
    EXPECT_EQ(keys[0].fFlags, FVIRTKEY | FNOINVERT);
    // 0x01 | 0x08 | 0x04 | 0x10 = 0x1D; the order in which the script names the modifiers does not
    // matter.
    EXPECT_EQ(keys[1].fFlags, FVIRTKEY | FCONTROL | FSHIFT | FALT);
    // Without VIRTKEY the quoted character's own code is kept, here 97, and no flag is set.
    EXPECT_EQ(keys[2].wKey, 'a');
    EXPECT_EQ(keys[2].fFlags, 0);
    // A caret makes a control character: C is 67, and 67 - 64 = 3.
    EXPECT_EQ(keys[3].wKey, 3);
}

TEST(ResourceScript, VersionRecord) {
    RCSCRIPT script;
    std::string error;
    ASSERT_TRUE(
        Parse("VS_VERSION_INFO VERSIONINFO\n"
              " FILEVERSION 1,2,3,4\n"
              " PRODUCTVERSION 5,6,7,8\n"
              " FILEFLAGSMASK 0x3fL\n"
              " FILEOS VOS__WINDOWS32\n"
              " FILETYPE VFT_APP\n"
              "BEGIN\n"
              "    BLOCK \"StringFileInfo\"\n"
              "    BEGIN\n"
              "        BLOCK \"040904b0\"\n"
              "        BEGIN\n"
              "            VALUE \"Empty\", \"\\0\"\n"
              "            VALUE \"Name\", \"Thing\\0\"\n"
              "        END\n"
              "    END\n"
              "    BLOCK \"VarFileInfo\"\n"
              "    BEGIN\n"
              "        VALUE \"Translation\", 0x409, 1200, 0x411, 932\n"
              "    END\n"
              "END\n",
              &script, &error))
        << error;
    ASSERT_TRUE(script.bHasVersion);
    const RCVERSION& v = script.version;
    // Checking the first and last parts is enough to catch a reversed order.
    EXPECT_EQ(v.wFileVersion[0], 1);
    EXPECT_EQ(v.wFileVersion[3], 4);
    EXPECT_EQ(v.wProductVersion[0], 5);
    EXPECT_EQ(v.wProductVersion[3], 8);
    EXPECT_EQ(v.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(v.dwFileOS, 4u);
    EXPECT_EQ(v.dwFileType, 1u);
    EXPECT_EQ(v.szStringBlock, "040904b0");
    ASSERT_EQ(v.strings.size(), 2u);
    // The script's \0 is an escape for a NUL, and the value stops there: "\0" gives an empty text
    // that still counts as an entry, and "Thing\0" gives "Thing".
    EXPECT_EQ(v.strings[0], std::make_pair(std::string("Empty"), std::string()));
    EXPECT_EQ(v.strings[1], std::make_pair(std::string("Name"), std::string("Thing")));
    ASSERT_EQ(v.translations.size(), 2u);
    // The four numbers after "Translation" are taken two at a time, language first, so the second
    // pair is 0x411 with 932.
    EXPECT_EQ(v.translations[1], std::make_pair(WORD{0x411}, WORD{932}));
}

// A script outside the supported subset is refused with the line of the fault, never read
// halfway.
TEST(ResourceScript, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        const char* script;
        const char* error;  // A part of the message, with its line.
    };
    const Case cases[] = {
        {"STRINGTABLE\nBEGIN\n  NOWHERE \"x\"\nEND\n", "line 3: unknown name"},
        {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "line 3: a string is not closed"},
        {"/* never closed\nSTRINGTABLE\n", "line 1: a comment is not closed"},
        {"STRINGTABLE\nBEGIN\n  1 \"日本\"\nEND\n", "line 3: a string has non-ASCII text"},
        {"#pragma code_page(65001)\nSTRINGTABLE\nBEGIN\n  1 \"\\xff\"\nEND\n",
         "line 4: a string is not valid UTF-8"},
        {"#pragma code_page(932)\n", "line 1: only code page 65001"},
        {"#ifdef X\n", "line 1: unsupported directive #ifdef"},
        {"#include \"missing.h\"\n", "line 1: cannot read the included file missing.h"},
        {"#include \"ids.h\"\n#define IDC_ONE 5\n", "line 2: IDC_ONE is defined twice"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", "line 4: string 1 is defined twice"},
        {"1 MENU\nBEGIN\nEND\n", "line 1: unsupported resource type"},
        {"1 DIALOG 0, 0, 1, 1\nLTEXT \"x\", 1, 0, 0, 1, 1\n", "line 2: BEGIN expected"},
        {"1 DIALOG 0, 0, 1\nBEGIN\nEND\n", "line 2: ',' expected"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  LISTBOX 1, 0, 0, 1, 1\nEND\n",
         "line 3: unsupported control statement"},
        {"1 ACCELERATORS\nBEGIN\n  VK_RETURN, 1, VIRTKEY, SOMETIMES\nEND\n",
         "line 3: unknown key-table flag"},
        {"1 ACCELERATORS\nBEGIN\n  \"ab\", 1\nEND\n", "line 3: a key-table character"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", "line 3: a number expected (at the end"},
        {"STRINGTABLE\nBEGIN\n  1 @\n", "line 3: unexpected character '@'"},
        {"STRINGTABLE\nBEGIN\n  12abc \"x\"\nEND\n", "line 3: bad number"},
    };
    const std::string badHeader = "#define IDD_ONE 100\n\nIDD_ONE DIALOG\n";
    for (const Case& c : cases) {
        RCSCRIPT script;
        // A marker entry: after a refusal it must still be there, which shows that a failed
        // reading leaves the caller's record alone.
        script.strings[42] = "untouched";
        std::string error;
        EXPECT_FALSE(Parse(c.script, &script, &error)) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos)
            << "script: " << c.script << "\nerror: " << error << "\nexpected: " << c.error;
        EXPECT_EQ(script.strings[42], "untouched") << c.script;
    }

    // A header may hold nothing but #define lines; the message names the header and its line.
    RCSCRIPT script;
    std::string error;
    EXPECT_FALSE(Parse("#include \"ids.h\"\n", &script, &error, badHeader));
    EXPECT_NE(error.find("line 1: in ids.h, line 3: a header may hold only #define lines"),
              std::string::npos)
        << error;
}

// The SDK's and MFC's headers need no reader: their names are built in.
TEST(ResourceScript, KnowsTheSystemHeaders) {
    RCSCRIPT script;
    std::string error;
    // The names come in quotes, in angle brackets and in capitals, and including several of them
    // must not count as defining a name twice. IDOK then resolves to 1 with no #define in sight.
    ASSERT_TRUE(
        ParseResourceScript("#include \"afxres.h\"\n#include <windows.h>\n"
                            "#include \"WINRES.H\"\nSTRINGTABLE { IDOK \"ok\" }\n",
                            RCINCLUDEREADER(), &script, &error))
        << error;
    EXPECT_EQ(script.strings[1], "ok");
}

}  // namespace
