// SPDX-License-Identifier: MIT
// A library for the loader's tests; each copy is built with its own value, so a test can tell
// which copy the loader found.
extern "C" __attribute__((visibility("default"))) int LumivaneSampleValue() {
    return LUMIVANE_SAMPLE_VALUE;
}
