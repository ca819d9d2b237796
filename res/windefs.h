// SPDX-License-Identifier: MIT
// The constants of the Windows user interface that the resource script names (window, dialog,
// control and list-view styles, standard control ids, virtual keys, key-table flags, version
// record values) and that the Linux program reads back out of the parsed templates. The values
// are the documented ones of the Windows headers, so that the one script means the same on
// both systems.
//
// One list serves both purposes: it defines each name as a constant for the code, and it gives
// the build tool's script reader its table of the names it knows (res/rcc/rcsymbols.cc), so that
// the two can never disagree.
#pragma once

#include <cstdint>

// X(name, value) for every name.
#define LUMIVANE_WINDOWS_SYMBOLS(X)          \
    /* Window styles. */                     \
    X(WS_OVERLAPPED, 0x00000000)             \
    X(WS_POPUP, 0x80000000)                  \
    X(WS_CHILD, 0x40000000)                  \
    X(WS_MINIMIZE, 0x20000000)               \
    X(WS_VISIBLE, 0x10000000)                \
    X(WS_DISABLED, 0x08000000)               \
    X(WS_CLIPSIBLINGS, 0x04000000)           \
    X(WS_CLIPCHILDREN, 0x02000000)           \
    X(WS_MAXIMIZE, 0x01000000)               \
    X(WS_CAPTION, 0x00C00000)                \
    X(WS_BORDER, 0x00800000)                 \
    X(WS_DLGFRAME, 0x00400000)               \
    X(WS_VSCROLL, 0x00200000)                \
    X(WS_HSCROLL, 0x00100000)                \
    X(WS_SYSMENU, 0x00080000)                \
    X(WS_THICKFRAME, 0x00040000)             \
    X(WS_GROUP, 0x00020000)                  \
    X(WS_TABSTOP, 0x00010000)                \
    X(WS_MINIMIZEBOX, 0x00020000)            \
    X(WS_MAXIMIZEBOX, 0x00010000)            \
    /* Extended window styles. */            \
    X(WS_EX_DLGMODALFRAME, 0x00000001)       \
    X(WS_EX_TOPMOST, 0x00000008)             \
    X(WS_EX_TOOLWINDOW, 0x00000080)          \
    X(WS_EX_CLIENTEDGE, 0x00000200)          \
    X(WS_EX_CONTEXTHELP, 0x00000400)         \
    X(WS_EX_STATICEDGE, 0x00020000)          \
    X(WS_EX_APPWINDOW, 0x00040000)           \
    /* Dialog styles. */                     \
    X(DS_SETFONT, 0x0040)                    \
    X(DS_MODALFRAME, 0x0080)                 \
    X(DS_3DLOOK, 0x0004)                     \
    X(DS_FIXEDSYS, 0x0008)                   \
    X(DS_CENTER, 0x0800)                     \
    X(DS_CONTEXTHELP, 0x2000)                \
    /* Edit control styles. */               \
    X(ES_LEFT, 0x0000)                       \
    X(ES_CENTER, 0x0001)                     \
    X(ES_RIGHT, 0x0002)                      \
    X(ES_MULTILINE, 0x0004)                  \
    X(ES_UPPERCASE, 0x0008)                  \
    X(ES_LOWERCASE, 0x0010)                  \
    X(ES_PASSWORD, 0x0020)                   \
    X(ES_AUTOVSCROLL, 0x0040)                \
    X(ES_AUTOHSCROLL, 0x0080)                \
    X(ES_NOHIDESEL, 0x0100)                  \
    X(ES_READONLY, 0x0800)                   \
    X(ES_NUMBER, 0x2000)                     \
    /* Button styles. */                     \
    X(BS_PUSHBUTTON, 0x0000)                 \
    X(BS_DEFPUSHBUTTON, 0x0001)              \
    X(BS_GROUPBOX, 0x0007)                   \
    X(BS_TYPEMASK, 0x000F)                   \
    /* Static control styles. */             \
    X(SS_LEFT, 0x0000)                       \
    X(SS_CENTER, 0x0001)                     \
    X(SS_RIGHT, 0x0002)                      \
    X(SS_ICON, 0x0003)                       \
    X(SS_TYPEMASK, 0x001F)                   \
    X(SS_NOPREFIX, 0x0080)                   \
    X(SS_SUNKEN, 0x1000)                     \
    /* List-view styles. */                  \
    X(LVS_ICON, 0x0000)                      \
    X(LVS_REPORT, 0x0001)                    \
    X(LVS_SMALLICON, 0x0002)                 \
    X(LVS_LIST, 0x0003)                      \
    X(LVS_TYPEMASK, 0x0003)                  \
    X(LVS_SINGLESEL, 0x0004)                 \
    X(LVS_SHOWSELALWAYS, 0x0008)             \
    X(LVS_SORTASCENDING, 0x0010)             \
    X(LVS_SORTDESCENDING, 0x0020)            \
    X(LVS_SHAREIMAGELISTS, 0x0040)           \
    X(LVS_NOLABELWRAP, 0x0080)               \
    X(LVS_AUTOARRANGE, 0x0100)               \
    X(LVS_EDITLABELS, 0x0200)                \
    X(LVS_NOSCROLL, 0x2000)                  \
    X(LVS_NOCOLUMNHEADER, 0x4000)            \
    X(LVS_NOSORTHEADER, 0x8000)              \
    /* Standard control ids and commands. */ \
    X(IDC_STATIC, -1)                        \
    X(IDOK, 1)                               \
    X(IDCANCEL, 2)                           \
    X(ID_HELP, 0xE146)                       \
    X(SC_CLOSE, 0xF060)                      \
    /* Virtual keys. */                      \
    X(VK_RETURN, 0x0D)                       \
    X(VK_ESCAPE, 0x1B)                       \
    X(VK_SPACE, 0x20)                        \
    X(VK_INSERT, 0x2D)                       \
    X(VK_F1, 0x70)                           \
    /* Key-table entry flags. */             \
    X(FVIRTKEY, 0x01)                        \
    X(FNOINVERT, 0x02)                       \
    X(FSHIFT, 0x04)                          \
    X(FCONTROL, 0x08)                        \
    X(FALT, 0x10)                            \
    /* Languages. */                         \
    X(LANG_NEUTRAL, 0x00)                    \
    X(LANG_ENGLISH, 0x09)                    \
    X(LANG_JAPANESE, 0x11)                   \
    X(SUBLANG_NEUTRAL, 0x00)                 \
    X(SUBLANG_DEFAULT, 0x01)                 \
    /* The version record. */                \
    X(VS_VERSION_INFO, 1)                    \
    X(VS_FFI_FILEFLAGSMASK, 0x3F)            \
    X(VS_FF_DEBUG, 0x01)                     \
    X(VOS__WINDOWS32, 0x04)                  \
    X(VOS_NT_WINDOWS32, 0x40004)             \
    X(VFT_APP, 0x01)                         \
    X(VFT2_UNKNOWN, 0x00)

#ifndef _WIN32
#define LUMIVANE_DEFINE_WINDOWS_SYMBOL(name, value) inline constexpr int64_t name = value;
LUMIVANE_WINDOWS_SYMBOLS(LUMIVANE_DEFINE_WINDOWS_SYMBOL)
#undef LUMIVANE_DEFINE_WINDOWS_SYMBOL
#endif
