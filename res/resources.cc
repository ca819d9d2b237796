#include "res/resources.h"

#include <cstring>

namespace {

struct LOADEDSCRIPT {
    BOOL bLoaded = FALSE;
    RCSCRIPT script;
    std::string error;
};

const LOADEDSCRIPT& LoadedScript() {
    // A function-local static: read once, by whichever thread comes first, and kept to the end
    // of the process.
    static const LOADEDSCRIPT loaded = [] {
        LOADEDSCRIPT result;
        const RESFILE* file = FindResourceFile("lumivane.rc");
        if (file == nullptr) {
            result.error = "lumivane.rc is not embedded";
            return result;
        }
        RCINCLUDEREADER readInclude = [](const std::string& name, std::string* text) {
            const RESFILE* header = FindResourceFile(name.c_str());
            if (header == nullptr) {
                return FALSE;
            }
            text->assign(reinterpret_cast<const char*>(header->pData), header->cbData);
            return TRUE;
        };
        std::string text(reinterpret_cast<const char*>(file->pData), file->cbData);
        result.bLoaded = ParseResourceScript(text, readInclude, &result.script, &result.error);
        return result;
    }();
    return loaded;
}

}  // namespace

const RESFILE* FindResourceFile(const char* name) {
    for (int i = 0; i < g_nResourceFiles; ++i) {
        if (std::strcmp(g_resourceFiles[i].szName, name) == 0) {
            return &g_resourceFiles[i];
        }
    }
    return nullptr;
}

const RCSCRIPT* GetResourceScript(std::string* error) {
    const LOADEDSCRIPT& loaded = LoadedScript();
    if (error != nullptr) {
        *error = loaded.error;
    }
    return loaded.bLoaded ? &loaded.script : nullptr;
}

std::string LoadResourceString(int id) {
    const RCSCRIPT* script = GetResourceScript();
    if (script == nullptr) {
        return std::string();
    }
    auto found = script->strings.find(id);
    return found == script->strings.end() ? std::string() : found->second;
}
