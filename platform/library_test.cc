// SPDX-License-Identifier: MIT
// The run-time loader, with sample libraries beside this executable and in the private library
// folder relative to it.
#include "platform/library.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A program's library name maps to lib<name>.so, case-insensitively and with or without .dll;
// the copy beside the executable wins over the one in the private folder.
TEST(LibraryTest, LoadsByTheProgramsName) {
    struct Case {
        const char* name;
        int value;
    };
    const Case cases[] = {
        {"SAMPLE.DLL", 1}, {"sample.dll", 1},      {"Sample.Dll", 1},
        {"sample", 1},     {"PRIVATEONLY.DLL", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HLIBRARY library = LoadSharedLibrary(c.name);
        ASSERT_NE(library, nullptr);
        using Value = int (*)();
        auto value = reinterpret_cast<Value>(GetEntryPoint(library, "LumivaneSampleValue"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value(), c.value);
        EXPECT_TRUE(FreeSharedLibrary(library));
    }
}

// Names that find no file, or that carry a path, are refused; a file that is not a library is
// found but does not load.
TEST(LibraryTest, RefusesWhatItCannotLoad) {
    struct Case {
        const char* name;
        DWORD error;
    };
    const Case cases[] = {
        {"NOSUCH.DLL", ERROR_MOD_NOT_FOUND},      {"", ERROR_MOD_NOT_FOUND},
        {nullptr, ERROR_MOD_NOT_FOUND},           {"./SAMPLE.DLL", ERROR_MOD_NOT_FOUND},
        {"/tmp/SAMPLE.DLL", ERROR_MOD_NOT_FOUND}, {"BROKEN.DLL", ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        SetLastError(0);
        EXPECT_EQ(LoadSharedLibrary(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(LibraryTest, ReportsMissingEntryPointsAndHandles) {
    HLIBRARY library = LoadSharedLibrary("SAMPLE.DLL");
    ASSERT_NE(library, nullptr);
    SetLastError(0);
    EXPECT_EQ(GetEntryPoint(library, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeSharedLibrary(library));

    SetLastError(0);
    EXPECT_EQ(GetEntryPoint(nullptr, "LumivaneSampleValue"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(FreeSharedLibrary(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace platform
