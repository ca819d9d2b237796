// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cctype>
#include <string>

#include "platform/library.h"

#ifndef LUMIVANE_BIN_TO_PRIVATE_LIBDIR
#define LUMIVANE_BIN_TO_PRIVATE_LIBDIR "../lib/lumivane"
#endif

namespace platform {

namespace {

// "ICMP.DLL" -> "libicmp.so": the base name without its ".dll", in lower case, named the way
// shared libraries are named here.
std::string FileNameFor(const char* name) {
    std::string base(name);
    for (char& c : base) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (base.size() > 4 && base.ends_with(".dll")) {
        base.resize(base.size() - 4);
    }
    return "lib" + base + ".so";
}

// The folder of the running executable, with a trailing slash; empty when unknown.
std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string folder(path, static_cast<size_t>(length));
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

HLIBRARY LoadSharedLibrary(const char* name) {
    if (name == nullptr || *name == '\0' || std::string(name).find('/') != std::string::npos) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string file = FileNameFor(name);
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Only absolute paths reach dlopen, so the loader's own search path never applies.
    const std::string candidates[] = {
        folder + file,
        folder + LUMIVANE_BIN_TO_PRIVATE_LIBDIR + "/" + file,
    };
    for (const std::string& path : candidates) {
        if (!IsRegularFile(path)) {
            continue;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(ERROR_GEN_FAILURE);
            return nullptr;
        }
        return handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HLIBRARY LoadServiceLibrary(const char* name) {
    // The echo service is the program's own library here (icmp/), installed with it.
    return LoadSharedLibrary(name);
}

void* GetEntryPoint(HLIBRARY library, const char* name) {
    void* address = library != nullptr ? dlsym(library, name) : nullptr;
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return address;
}

BOOL FreeSharedLibrary(HLIBRARY library) {
    if (library == nullptr || dlclose(library) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace platform
