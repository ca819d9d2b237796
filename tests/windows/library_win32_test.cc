// SPDX-License-Identifier: MIT
// Loading libraries through the system's loader, and the system's "ICMP.DLL" as the engine loads
// it. This program's folder holds no "ICMP.DLL" of its own, so the system's is found.
#include <gtest/gtest.h>

#include <string>

#include "platform/library.h"

namespace {

// Given a system service's library, it comes from the system folder, by its full path there.
TEST(LibraryTest, LoadsAServiceFromTheSystemFolderOnly) {
    platform::HLIBRARY library = platform::LoadServiceLibrary("ICMP.DLL");
    ASSERT_NE(library, nullptr) << GetLastError();
    char folder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(folder, sizeof folder);
    ASSERT_GT(length, 0u);
    char file[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(static_cast<HMODULE>(library), file, sizeof file), 0u);
    EXPECT_EQ(lstrcmpiA(file, (std::string(folder, length) + "\\ICMP.DLL").c_str()), 0) << file;
    EXPECT_NE(platform::GetEntryPoint(library, "IcmpSendEcho"), nullptr);
    EXPECT_TRUE(platform::FreeSharedLibrary(library));

    // A name with a folder in it would leave the system folder: refused, whatever it names.
    for (const char* name : {"..\\ICMP.DLL", "C:\\ICMP.DLL", "sub/ICMP.DLL", "C:ICMP.DLL", "",
                             "LUMIVANE-NO-SUCH.DLL"}) {
        SetLastError(0);
        EXPECT_EQ(platform::LoadServiceLibrary(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    }
}

// Given the system's echo service, the library loads by its plain name and exports the three
// entry points the engine looks up; a name it does not export is refused.
TEST(LibraryTest, LoadsTheSystemsEchoService) {
    platform::HLIBRARY library = platform::LoadSharedLibrary("ICMP.DLL");
    ASSERT_NE(library, nullptr) << GetLastError();
    for (const char* name : {"IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle"}) {
        EXPECT_NE(platform::GetEntryPoint(library, name), nullptr) << name;
    }
    SetLastError(0);
    EXPECT_EQ(platform::GetEntryPoint(library, "IcmpNoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(platform::FreeSharedLibrary(library));
}

// Given names of no library, or no library at all, every call fails with its last-error code.
TEST(LibraryTest, RefusesWhatIsNotThere) {
    for (const char* name : {"LUMIVANE-NO-SUCH.DLL", ""}) {
        SetLastError(0);
        EXPECT_EQ(platform::LoadSharedLibrary(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    }
    SetLastError(0);
    EXPECT_EQ(platform::GetEntryPoint(nullptr, "IcmpSendEcho"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    SetLastError(0);
    EXPECT_FALSE(platform::FreeSharedLibrary(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
