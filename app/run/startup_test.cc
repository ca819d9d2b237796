// SPDX-License-Identifier: MIT
// The start-up's rule for the application's title, in either kind of text. The start-up itself
// is tested in each shell, with the sockets service refused by the system (tests/app) or by a
// stand-in for its start (app/win32/hopapp_test.cc).
#include "app/run/startup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The file name without its extension; a leading dot begins no extension.
TEST(ApplicationTitle, IsTheFileNameWithoutItsExtension) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"lumivane.exe", "lumivane"},
        {"lumivane", "lumivane"},
        {"hopapp_test", "hopapp_test"},
        {"a.b.exe", "a.b"},
        {".lumivane", ".lumivane"},
        {".lumivane.exe", ".lumivane"},
        {"trailing.", "trailing"},
        {".", "."},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationTitleFromFileName(std::string(c.name)), c.title) << c.name;
        const std::string name = c.name;
        const std::string title = c.title;
        EXPECT_EQ(ApplicationTitleFromFileName(std::wstring(name.begin(), name.end())),
                  std::wstring(title.begin(), title.end()))
            << c.name;
    }
    EXPECT_EQ(ApplicationTitleFromFileName(std::string("経路.exe")), "経路");
    EXPECT_EQ(ApplicationTitleFromFileName(std::wstring(L"経路.exe")), L"経路");
}

}  // namespace
