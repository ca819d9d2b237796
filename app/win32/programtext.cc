// SPDX-License-Identifier: MIT
#include "app/win32/programtext.h"

#include <vector>

std::wstring WideFromProgramText(const char* text) {
    const int length = MultiByteToWideChar(kProgramCodePage, 0, text, -1, nullptr, 0);
    if (length <= 1) {
        return std::wstring();
    }
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(kProgramCodePage, 0, text, -1, wide.data(), length);
    return std::wstring(wide.data(), static_cast<size_t>(length) - 1);
}

namespace {

std::string NarrowFromWide(UINT codePage, DWORD flags, const wchar_t* text, int length) {
    const int size =
        WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, flags, text, length, narrow.data(), size, nullptr, nullptr);
    // A length of -1 counts the NUL as well, which the string keeps by itself.
    if (length == -1) {
        narrow.pop_back();
    }
    return narrow;
}

}  // namespace

std::string ProgramTextFromWide(const wchar_t* text, int length) {
    // Without the system's best fit, which would turn some characters that the code page lacks
    // into look-alikes it has (a division slash into '/', say): the host text that the program
    // resolves is then never another host's name.
    return NarrowFromWide(kProgramCodePage, WC_NO_BEST_FIT_CHARS, text, length);
}

std::string AnsiTextFromWide(const wchar_t* text, int length) {
    return NarrowFromWide(CP_ACP, 0, text, length);
}
