// SPDX-License-Identifier: MIT
// The binding in a process whose echo service, beside the executable, lacks "IcmpSendEcho".
#include <gtest/gtest.h>

#include "engine/icmptracer.h"
#include "engine/tracer_testing.h"
#include "tests/fakes/scriptedicmp.h"

namespace {

// A library that loads but lacks an entry point fails the start; later traces fail at once
// without sending anything.
TEST(IncompleteServiceTest, FailsTheStartForGood) {
    UnnotifiedTracer tracer;
    EXPECT_FALSE(tracer.TraceLoopback());
    EXPECT_NE(g_icmpBinding.m_pfnIcmpCreateFile, nullptr) << "the library itself was found";
    EXPECT_EQ(g_icmpBinding.m_pfnIcmpSendEcho, nullptr);
    EXPECT_FALSE(tracer.TraceLoopback());
    EXPECT_FALSE(g_icmpBinding.Load());
    EXPECT_EQ(scripted::CreateFileCalls(), 0);
}

}  // namespace
