// SPDX-License-Identifier: MIT
#include "app/run/startup.h"

#include <cstddef>
#include <utility>

#include "platform/sockets.h"
#include "res/resource.h"

namespace {

template <typename TEXT>
TEXT TitleFromFileName(TEXT fileName) {
    const size_t dot = fileName.rfind(typename TEXT::value_type('.'));
    if (dot != TEXT::npos && dot > 0) {
        fileName.erase(dot);
    }
    return fileName;
}

}  // namespace

BOOL CHopStartup::InitInstance() {
    if (!platform::CheckSocketsStartup()) {
        ShowMessageBox(IDS_SOCKET_FAILED);
        return FALSE;
    }
    RunMainWindow();
    return FALSE;
}

std::string ApplicationTitleFromFileName(std::string fileName) {
    return TitleFromFileName(std::move(fileName));
}

std::wstring ApplicationTitleFromFileName(std::wstring fileName) {
    return TitleFromFileName(std::move(fileName));
}
