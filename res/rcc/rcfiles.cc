// SPDX-License-Identifier: MIT
#include "res/rcc/rcfiles.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "res/rcc/rcerrors.h"

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    // Binary mode keeps line ends and icon bytes exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(); a read error does.
    return !in.bad();
}

RCFILEREADER MakeFolderReader(std::vector<std::string> folders, std::vector<std::string>* read) {
    return [folders = std::move(folders), read](const std::string& name, std::string* path,
                                                std::string* bytes) {
        for (const std::string& folder : folders) {
            std::string candidate = folder + "/" + name;
            // A folder that fails may leave something in `bytes`, but the next successful read
            // replaces it whole. Folder order decides between files of the same name.
            if (ReadWholeFile(candidate, bytes)) {
                *path = candidate;
                if (read != nullptr) {
                    read->push_back(candidate);
                }
                return TRUE;
            }
        }
        return FALSE;
    };
}

bool ReadNamedFile(const RCFILEREADER& readFile, const std::string& name, int line,
                   CScriptErrors* errors, std::string* path, std::string* bytes) {
    // The reader is tested first because calling an empty std::function throws.
    if (!readFile || !readFile(name, path, bytes)) {
        return errors->Fail(line, "cannot read the file " + name);
    }
    return true;
}
