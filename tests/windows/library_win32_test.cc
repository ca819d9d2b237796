// Loading libraries through the system's loader, as the engine loads "ICMP.DLL". This program's
// folder holds no "ICMP.DLL" of its own, so the system's is found.
#include <gtest/gtest.h>

#include "platform/library.h"

namespace {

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
