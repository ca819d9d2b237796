// SPDX-License-Identifier: MIT
// The binding in a process whose folder has no echo service until a test puts the scripted one
// there. The scripted service is not linked into this executable, so whether it is mapped shows
// whether the binding holds it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "engine/icmptracer.h"
#include "engine/tracer_testing.h"

namespace {

std::string ServicePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string folder(path, length > 0 ? static_cast<size_t>(length) : 0);
    return folder.substr(0, folder.rfind('/') + 1) + "libicmp.so";
}

bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// Puts the scripted echo service beside the executable for as long as it lives. A link left by
// a run that crashed is replaced.
class ServiceBeside {
public:
    ServiceBeside() {
        unlink(m_path.c_str());
        EXPECT_EQ(symlink(LUMIVANE_SCRIPTED_ICMP_FILE, m_path.c_str()), 0);
    }
    ~ServiceBeside() { unlink(m_path.c_str()); }
    ServiceBeside(const ServiceBeside&) = delete;
    ServiceBeside& operator=(const ServiceBeside&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path = ServicePath();
};

// A start that fails for want of the library is not retried when the library appears later:
// the second trace fails at once and the library is never loaded.
TEST(LoadingTest, NeverRetriesAFailedStart) {
    unlink(ServicePath().c_str());
    UnnotifiedTracer tracer;
    EXPECT_FALSE(tracer.TraceLoopback());
    ServiceBeside service;
    EXPECT_FALSE(tracer.TraceLoopback());
    EXPECT_FALSE(g_icmpBinding.Load());
    EXPECT_FALSE(IsMapped(service.path()));
}

// Destroying the binding frees the library, except while a call into it is in flight, when the
// library must stay mapped for the call to return into.
TEST(LoadingTest, KeepsTheLibraryWhileACallIsInFlight) {
    ServiceBeside service;
    {
        auto binding = std::make_unique<CIcmpBinding>();
        ASSERT_TRUE(binding->Load());
        ASSERT_TRUE(IsMapped(service.path()));
        ASSERT_TRUE(binding->BeginCall());
        binding->EndCall();
        binding.reset();
        EXPECT_FALSE(IsMapped(service.path())) << "nothing was in flight";
    }
    {
        auto binding = std::make_unique<CIcmpBinding>();
        ASSERT_TRUE(binding->Load());
        ASSERT_TRUE(binding->BeginCall());
        binding.reset();
        void* handle = dlopen(service.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << "the library was unloaded under a call in flight";
        if (handle != nullptr) {
            // Ours, then the one the destroyed binding kept on purpose.
            dlclose(handle);
            dlclose(handle);
        }
    }
}

}  // namespace
