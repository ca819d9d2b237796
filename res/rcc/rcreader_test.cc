// SPDX-License-Identifier: MIT
#include "res/rcc/rcreader.h"

#include <gtest/gtest.h>

#include <string>

#include "res/windefs.h"

namespace {

// The styles that each row of the control table expects, even the CONTROL rows, whose own style
// argument does not name them. The cast makes the constant a DWORD, like the field it is compared
// with.
const DWORD kChild = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);

// A small icon file: one 1 x 1 image whose 8 bytes follow the directory.
std::string TinyIcon() {
    // The length is passed because the bytes contain NULs: the constructor that takes only a
    // pointer would stop at the first one and give an empty string. In the icon format these are
    // three little-endian 16-bit numbers: a reserved zero, the type 1 for an icon, and an image
    // count of 1.
    std::string icon("\0\0\1\0\1\0", 6);
    std::string entry(16, '\0');
    entry[0] = entry[1] = 1;
    // The entry's size and offset are 32-bit little-endian numbers whose upper bytes stay zero.
    // The offset 22 is the 6-byte header plus this 16-byte entry, so the image fills bytes 22 to
    // 29 and ends exactly where the 30-byte file does. The refusal test depends on that tight fit:
    // with one byte less, the image no longer lies inside the file.
    entry[8] = 8;
    entry[12] = 22;
    return icon + entry + std::string(8, '\x7f');
}

// Reads `text` as "x.rc", with one includable header, "ids.h", and one icon file, "icon.ico".
BOOL Parse(const std::string& text, RCSCRIPT* script, std::string* error,
           const std::string& header =
               "#define IDD_ONE 100\n#define IDC_ONE 1000\n"
               "#define TEXT_ONE \"from the header\\0\"\n",
           const std::string& icon = TinyIcon()) {
    // Takes the place of the disk. Both contents are captured by value, so the reader holds its
    // own copies. The path it reports differs from the name it was asked for, which lets a test
    // tell whether a message shows the place where a header was found ("inc/ids.h") or the name in
    // the script.
    RCFILEREADER reader = [header, icon](const std::string& name, std::string* path,
                                         std::string* bytes) {
        // Only these two names exist; the refusal cases use "missing.h" and "missing.ico" to get
        // the answer for a file that is not there.
        if (name != "ids.h" && name != "icon.ico") {
            return FALSE;
        }
        *path = "inc/" + name;
        *bytes = name == "ids.h" ? header : icon;
        return TRUE;
    };
    // The script is always called "x.rc", so the expected messages for faults in the script itself
    // start with "x.rc:" and a line number.
    return ParseResourceScript("x.rc", text, reader, script, error);
}

// Wraps control statements in a script that defines what they may refer to: the names of "ids.h"
// and the icon 128 that an ICON control needs. IDD_ONE makes this dialog number 100, the key under
// which the caller looks it up.
std::string DialogAround(const std::string& controls) {
    return "#include \"ids.h\"\n"
           "128 ICON \"icon.ico\"\n"
           "IDD_ONE DIALOGEX 0, 0, 100, 50\n"
           "BEGIN\n" +
           controls +
           "\n"
           "END\n";
}

// Each control statement gets the resource compiler's default styles, and its optional style
// arguments add to them.
TEST(ResourceScript, ControlStatementsGetTheirDefaultStyles) {
    struct Case {
        const char* statement;
        const char* className;
        // For an ICON control this is the icon's number written in decimal, so icon 128 gives
        // "128".
        const char* text;
        int id;
        DWORD style;
        DWORD exStyle;
    };
    // Each row places its control at 1, 2, 3, 4, so the loop can check the rectangle without
    // fields for it here. DEFPUSHBUTTON with WS_GROUP must still have WS_TABSTOP, which shows that
    // a style argument is added to the defaults and does not replace them. The CONTROL rows expect
    // no WS_TABSTOP, since that statement adds nothing but the child and visible bits to the
    // styles it names.
    const Case cases[] = {
        {"LTEXT \"a\", 5, 1, 2, 3, 4", "STATIC", "a", 5, kChild | SS_LEFT | WS_GROUP, 0},
        {"LTEXT \"a\", 5, 1, 2, 3, 4, SS_NOPREFIX", "STATIC", "a", 5,
         kChild | SS_LEFT | WS_GROUP | SS_NOPREFIX, 0},
        {"PUSHBUTTON \"b\", IDC_ONE, 1, 2, 3, 4", "BUTTON", "b", 1000,
         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
        {"DEFPUSHBUTTON \"b\", IDOK, 1, 2, 3, 4, WS_GROUP, WS_EX_STATICEDGE", "BUTTON", "b", 1,
         kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, WS_EX_STATICEDGE},
        {"EDITTEXT IDC_ONE, 1, 2, 3, 4", "EDIT", "", 1000, kChild | WS_BORDER | WS_TABSTOP, 0},
        {"EDITTEXT IDC_ONE, 1, 2, 3, 4, ES_AUTOHSCROLL", "EDIT", "", 1000,
         kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {"ICON 128, IDC_STATIC, 1, 2, 3, 4", "STATIC", "128", -1, kChild | SS_ICON, 0},
        {"CONTROL \"List1\", IDC_ONE, \"SysListView32\", LVS_REPORT | WS_BORDER, 1, 2, 3, 4",
         "SysListView32", "List1", 1000, kChild | LVS_REPORT | WS_BORDER, 0},
        {"CONTROL \"x\", 7, \"BUTTON\", BS_DEFPUSHBUTTON, 1, 2, 3, 4, WS_EX_CLIENTEDGE", "BUTTON",
         "x", 7, kChild | BS_DEFPUSHBUTTON, WS_EX_CLIENTEDGE},
    };
    for (const Case& c : cases) {
        // A new script for each row, so that dialog 100 of one row cannot be mistaken for the
        // result of the next.
        RCSCRIPT script;
        std::string error;
        ASSERT_TRUE(Parse(DialogAround(c.statement), &script, &error))
            << c.statement << ": " << error;
        const std::vector<RCCONTROL>& controls = script.dialogs[100].controls;
        // Fatal on purpose: controls[0] below may be read only when there is exactly one control.
        ASSERT_EQ(controls.size(), 1u) << c.statement;
        const RCCONTROL& control = controls[0];
        EXPECT_EQ(control.szClass, c.className) << c.statement;
        EXPECT_EQ(control.szText, c.text) << c.statement;
        EXPECT_EQ(control.nId, c.id) << c.statement;
        EXPECT_EQ(control.dwStyle, c.style) << c.statement;
        EXPECT_EQ(control.dwExStyle, c.exStyle) << c.statement;
        // Four different values, so that two swapped fields would show.
        EXPECT_EQ(control.x, 1) << c.statement;
        EXPECT_EQ(control.y, 2) << c.statement;
        EXPECT_EQ(control.cx, 3) << c.statement;
        EXPECT_EQ(control.cy, 4) << c.statement;
    }
}

// A template without STYLE gets the compiler's default; STYLE replaces it; a caption adds
// WS_CAPTION and a font DS_SETFONT. Controls keep the script's order.
TEST(ResourceScript, DialogOptions) {
    RCSCRIPT script;
    std::string error;
    ASSERT_TRUE(
        Parse("#include \"ids.h\"\n"
              "1 DIALOGEX 1, 2, 30, 40\n"
              "BEGIN\n"
              "END\n"
              "2 DIALOGEX 0, 0, 30, 40\n"
              "STYLE DS_MODALFRAME | WS_POPUP\n"
              "EXSTYLE WS_EX_APPWINDOW\n"
              "CAPTION \"Title\"\n"
              "FONT 9, \"Face\"\n"
              "BEGIN\n"
              "    LTEXT \"first\", 10, 0, 0, 1, 1\n"
              "    LTEXT \"second\", 11, 0, 0, 1, 1\n"
              "END\n",
              &script, &error))
        << error;
    const RCDIALOG& plain = script.dialogs[1];
    // The script gives no STYLE, CAPTION or FONT for this dialog, so these are the default bits
    // alone, without WS_CAPTION or DS_SETFONT.
    EXPECT_EQ(plain.dwStyle, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU));
    EXPECT_EQ(plain.x, 1);
    EXPECT_EQ(plain.y, 2);
    EXPECT_TRUE(plain.szFontName.empty());

    const RCDIALOG& full = script.dialogs[2];
    // WS_SYSMENU belongs to the default style and is missing here, which shows that STYLE replaces
    // the default. WS_CAPTION and DS_SETFONT are not in the STYLE line; they come from the CAPTION
    // and FONT lines.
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

// Numbers, names as #define lines of numbers or strings, and string escapes give the
// compiler's values.
TEST(ResourceScript, NumbersAndStrings) {
    struct Case {
        const char* entry;
        int id;
        // A std::string and not a pointer, because two of the expected texts end in a NUL that a C
        // string would lose.
        std::string text;
    };
    // The bits of 1000 and 3 do not overlap, so IDC_ONE | 3 is 1003. 4294967297 is 2 to the power
    // of 32 plus 1, which leaves 1 in 32 bits. In a string table a written \0 stays in the text:
    // "ends\0" has 5 bytes, and TEXT_ONE has 16, the 15 of "from the header" and the NUL.
    const Case cases[] = {
        {"0x10L \"hex\"", 16, "hex"},
        {"IDC_ONE | 3 \"joined\"", 1003, "joined"},
        {"4294967297 \"wraps to 32 bits\"", 1, "wraps to 32 bits"},
        {"IDC_ONE \"a \"\"quote\"\" and \\\"another\\\"\"", 1000, "a \"quote\" and \"another\""},
        {"2 \"tab\\tnewline\\nbackslash\\\\\"", 2, "tab\tnewline\nbackslash\\"},
        {"3 \"ends\\0\"", 3, std::string("ends\0", 5)},
        {"4 TEXT_ONE", 4, std::string("from the header\0", 16)},
        {"5 \"日本語 ｶﾀｶﾅ\"", 5, "日本語 ｶﾀｶﾅ"},
    };
    for (const Case& c : cases) {
        RCSCRIPT script;
        std::string error;
        // The row with Japanese text needs the code page line; the refusal table has a script
        // without it that must fail. The header is included for IDC_ONE and TEXT_ONE.
        std::string text = std::string("#include \"ids.h\"\n#pragma code_page(65001)\n") +
                           "STRINGTABLE\nBEGIN\n    " + c.entry + "\nEND\n";
        ASSERT_TRUE(Parse(text, &script, &error)) << c.entry << ": " << error;
        // Checked before the lookup below, because operator[] would add an empty string for a
        // missing number and hide the real fault.
        ASSERT_EQ(script.strings.count(c.id), 1u) << c.entry;
        EXPECT_EQ(script.strings[c.id], c.text) << c.entry;
    }
}

// Checks the language word, the key table and the bytes of an icon in one script. The key flags
// are compared as whole values, so a flag too many fails as surely as a missing one.
TEST(ResourceScript, KeyTablesIconsAndLanguage) {
    RCSCRIPT script;
    std::string error;
    ASSERT_TRUE(
        Parse("LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n"
              "128 ICON \"icon.ico\"\n"
              "7 ACCELERATORS\n"
              "BEGIN\n"
              "    VK_RETURN, 100, VIRTKEY, NOINVERT\n"
              "    VK_F1, 101, VIRTKEY, CONTROL, SHIFT, ALT\n"
              "END\n",
              &script, &error))
        << error;
    // LANG_JAPANESE is 0x11 and SUBLANG_DEFAULT is 1; a language identifier holds the sublanguage
    // from bit 10 up, so 1 << 10 | 0x11 is 0x0411.
    EXPECT_EQ(script.wLanguage, 0x0411);
    const std::vector<RCACCEL>& keys = script.accelerators[7];
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].wKey, VK_RETURN);
    EXPECT_EQ(keys[0].wCommand, 100);
    EXPECT_EQ(keys[0].fFlags, FVIRTKEY | FNOINVERT);
    EXPECT_EQ(keys[1].wKey, VK_F1);
    EXPECT_EQ(keys[1].fFlags, FVIRTKEY | FCONTROL | FSHIFT | FALT);
    ASSERT_EQ(script.icons.count(128), 1u);
    // The name stays as the script wrote it, without the "inc/" of the path where the reader found
    // it.
    EXPECT_EQ(script.icons[128].szFile, "icon.ico");
    std::string icon = TinyIcon();
    // The icon file is kept whole, directory included, and byte for byte.
    EXPECT_EQ(script.icons[128].bytes, std::vector<BYTE>(icon.begin(), icon.end()));
}

// Reads a record with each kind of value it checks for: four-part versions, fixed fields given as
// a number or a name, strings and translation pairs. The two versions have no number in common, so
// a mix-up between them would show.
TEST(ResourceScript, VersionRecord) {
    RCSCRIPT script;
    std::string error;
    ASSERT_TRUE(
        Parse("#include \"ids.h\"\n"
              "VS_VERSION_INFO VERSIONINFO\n"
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
              "            VALUE \"Defined\", TEXT_ONE\n"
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
    EXPECT_EQ(v.wFileVersion[0], 1);
    EXPECT_EQ(v.wFileVersion[3], 4);
    EXPECT_EQ(v.wProductVersion[0], 5);
    EXPECT_EQ(v.wProductVersion[3], 8);
    EXPECT_EQ(v.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(v.dwFileOS, 4u);
    EXPECT_EQ(v.dwFileType, 1u);
    EXPECT_EQ(v.szStringBlock, "040904b0");
    ASSERT_EQ(v.strings.size(), 3u);
    // Unlike in a string table, the closing \0 is not part of a version string: "\0" gives an
    // empty text and "Thing\0" gives "Thing". The value that comes from a #define in the header is
    // cut in the same way.
    EXPECT_EQ(v.strings[0], std::make_pair(std::string("Empty"), std::string()));
    EXPECT_EQ(v.strings[1], std::make_pair(std::string("Name"), std::string("Thing")));
    EXPECT_EQ(v.strings[2], std::make_pair(std::string("Defined"), std::string("from the header")));
    // The four numbers after "Translation" are two pairs of language and code page, so 0x411 with
    // 932 is the second.
    ASSERT_EQ(v.translations.size(), 2u);
    EXPECT_EQ(v.translations[1], std::make_pair(WORD{0x411}, WORD{932}));
}

// A script outside the subset is refused with the file and line of the fault, never read
// halfway. Grammar that the resource compiler knows but the program's script does not use is
// refused too.
TEST(ResourceScript, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        const char* script;
        const char* error;  // A part of the message, with its file and line.
    };
    const Case cases[] = {
        {"STRINGTABLE\nBEGIN\n  NOWHERE \"x\"\nEND\n", "x.rc:3: unknown name"},
        {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", "x.rc:3: a string is not closed"},
        {"/* never closed\nSTRINGTABLE\n", "x.rc:1: a comment is not closed"},
        {"STRINGTABLE\nBEGIN\n  1 \"日本\"\nEND\n", "x.rc:3: a string has non-ASCII text"},
        {"#pragma code_page(65001)\nSTRINGTABLE\nBEGIN\n  1 \"\xff\"\nEND\n",
         "x.rc:4: a string is not valid UTF-8"},
        {"#pragma code_page(932)\n", "x.rc:1: only code page 65001"},
        {"#pragma once\n", "x.rc:1: unsupported #pragma"},
        {"#ifdef X\n", "x.rc:1: unsupported directive #ifdef"},
        {"#include \"missing.h\"\n", "x.rc:1: cannot read the file missing.h"},
        {"#include \"ids.h\"\n#define IDC_ONE 5\n", "x.rc:2: IDC_ONE is defined twice"},
        {"#include \"ids.h\"\n#define TEXT_ONE \"other\"\n", "x.rc:2: TEXT_ONE is defined twice"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", "x.rc:4: string 1 is defined twice"},
        {"STRINGTABLE\nBEGIN\n  1, \"a\"\nEND\n", "x.rc:3: a string expected (at ',')"},
        {"STRINGTABLE\nBEGIN\n  1 \"\\101\"\nEND\n", "x.rc:3: unsupported escape \\1"},
        {"STRINGTABLE\nBEGIN\n  1 \"\\00\"\nEND\n", "x.rc:3: unsupported escape \\0"},
        {"STRINGTABLE\nBEGIN\n  1 \"\\x41\"\nEND\n", "x.rc:3: unsupported escape \\x"},
        {"STRINGTABLE\nBEGIN\n  (1) \"a\"\nEND\n", "x.rc:3: unexpected character '('"},
        {"STRINGTABLE\n{\n  1 \"a\"\n}\n", "x.rc:2: unexpected character '{'"},
        {"1 MENU\nBEGIN\nEND\n", "x.rc:1: unsupported resource type"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n", "x.rc:1: unsupported resource type (at 'DIALOG')"},
        {"1 DIALOGEX 0, 0, 1, 1\nLTEXT \"x\", 1, 0, 0, 1, 1\n", "x.rc:2: BEGIN expected"},
        {"1 DIALOGEX 0, 0, 1\nBEGIN\nEND\n", "x.rc:2: ',' expected"},
        {"1 DIALOGEX 0, 0, 1, 1, 99\nBEGIN\nEND\n", "x.rc:1: BEGIN expected (at ',')"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LISTBOX 1, 0, 0, 1, 1\nEND\n",
         "x.rc:3: unsupported control statement"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  RTEXT \"x\", 1, 0, 0, 1, 1\nEND\n",
         "x.rc:3: unsupported control statement"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  PUSHBUTTON \"b\", 1, 0, 0, 1, 1, NOT WS_TABSTOP\nEND\n",
         "x.rc:3: unknown name (at 'NOT')"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  CONTROL \"x\", 1, button, 0, 0, 0, 1, 1\nEND\n",
         "x.rc:3: a string expected (at 'button')"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  ICON 5, -1, 0, 0, 1, 1\nEND\n",
         "x.rc:3: unexpected character '-'"},
        {"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  ICON 5, IDC_STATIC, 0, 0, 1, 1\nEND\n",
         "x.rc:3: icon 5 is not defined"},
        {"1 ICON \"missing.ico\"\n", "x.rc:1: cannot read the file missing.ico"},
        {"1 ICON \"icon.ico\"\n1 ICON \"icon.ico\"\n", "x.rc:2: icon 1 is defined twice"},
        {"1 ACCELERATORS\nBEGIN\n  VK_RETURN, 1, VIRTKEY, SOMETIMES\nEND\n",
         "x.rc:3: unknown key-table flag"},
        {"1 ACCELERATORS\nBEGIN\n  \"a\", 1\nEND\n", "x.rc:3: a number expected (at a string)"},
        {"1 ACCELERATORS\nBEGIN\n  VK_RETURN, 1, NOINVERT\nEND\n",
         "x.rc:3: a key-table entry must be VIRTKEY"},
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", "x.rc:3: a number expected (at the end"},
        {"STRINGTABLE\nBEGIN\n  1 @\n", "x.rc:3: unexpected character '@'"},
        {"STRINGTABLE\nBEGIN\n  12abc \"x\"\nEND\n", "x.rc:3: bad number"},
    };
    for (const Case& c : cases) {
        RCSCRIPT script;
        // A mark to look for after the failed call: a reader that filled or cleared the caller's
        // script before it met the fault would lose this entry.
        script.strings[42] = "untouched";
        std::string error;
        EXPECT_FALSE(Parse(c.script, &script, &error)) << c.script;
        // A search and not a comparison, so that a row may leave out the rest of the message, such
        // as the "(at ...)" part.
        EXPECT_NE(error.find(c.error), std::string::npos)
            << "script: " << c.script << "\nerror: " << error << "\nexpected: " << c.error;
        EXPECT_EQ(script.strings[42], "untouched") << c.script;
    }

    // A header may hold nothing but #define lines; the message names the header, its line and
    // where the script included it.
    RCSCRIPT script;
    std::string error;
    EXPECT_FALSE(Parse("\n#include \"ids.h\"\n", &script, &error,
                       "#define IDD_ONE 100\n\nIDD_ONE DIALOGEX\n"));
    EXPECT_NE(
        error.find("inc/ids.h:3: a header may hold only #define lines (included from x.rc:2)"),
        std::string::npos)
        << error;

    // An icon must be an icon file whose images lie inside it.
    std::string truncated = TinyIcon();
    // 29 bytes are left, while the directory entry still says that 8 bytes start at offset 22 and
    // so end at 30.
    truncated.pop_back();
    // The first content fails on its header: it has the 6 bytes of one, but not the values of an
    // icon's. The second has a good header and fails on the extent of its image.
    for (const std::string& icon : {std::string("GIF89a"), truncated}) {
        EXPECT_FALSE(
            Parse("\n1 ICON \"icon.ico\"\n", &script, &error, "#define IDD_ONE 100\n", icon));
        EXPECT_NE(error.find("x.rc:2: icon.ico is not an icon file"), std::string::npos) << error;
    }
}

// The SDK's and MFC's headers need no reader: their names are built in.
TEST(ResourceScript, KnowsTheSystemHeaders) {
    RCSCRIPT script;
    std::string error;
    // The reader passed here is an empty std::function, which throws when called, so success means
    // that the three headers were recognised by name alone. They cover both kinds of brackets and
    // a name in capitals. The string table stands on one line, since line breaks do not separate
    // statements.
    ASSERT_TRUE(ParseResourceScript("x.rc",
                                    "#include \"afxres.h\"\n#include <windows.h>\n"
                                    "#include \"WINRES.H\"\nSTRINGTABLE BEGIN IDOK \"ok\" END\n",
                                    RCFILEREADER(), &script, &error))
        << error;
    EXPECT_EQ(script.strings[1], "ok");
}

}  // namespace
