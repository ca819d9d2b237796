// SPDX-License-Identifier: MIT
// lumivane-rcc, the build tool that compiles the resource script for the Linux program:
//
//   lumivane-rcc [-I FOLDER]... [-d DEPFILE] SCRIPT OUTPUT
//
// It reads SCRIPT (res/lumivane.rc) and the files it names, which it looks for beside the script
// and then in each FOLDER in order, and writes OUTPUT, a C++ source that defines the program's
// resources (res/resources.h). With -d it also writes DEPFILE, the make-style list of every file
// it read, so that the build runs it again when any of them changes. A fault in the script
// stops it with "FILE:LINE: what went wrong" and exit status 1, and without OUTPUT.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "res/rcc/rcfiles.h"
#include "res/rcc/rcreader.h"
#include "res/rcc/rcwriter.h"

namespace {

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A path as a make rule writes it: spaces, '#' and '$' escaped.
std::string DepfilePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') {
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        out += c;
    }
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: lumivane-rcc [-I FOLDER]... [-d DEPFILE] SCRIPT OUTPUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-I" && i + 1 < argc) {
            folders.push_back(argv[++i]);
        } else if (arg == "-d" && i + 1 < argc) {
            depfile = argv[++i];
        } else if (arg.starts_with("-")) {
            return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        return Usage();
    }
    const std::string& scriptPath = files[0];
    const std::string& outputPath = files[1];
    std::remove(outputPath.c_str());

    std::string text;
    if (!ReadWholeFile(scriptPath, &text)) {
        std::fprintf(stderr, "%s: cannot read the resource script\n", scriptPath.c_str());
        return 1;
    }
    folders.insert(folders.begin(), FolderOf(scriptPath));
    std::vector<std::string> read = {scriptPath};
    const RCFILEREADER readFile = MakeFolderReader(folders, &read);
    RCSCRIPT script;
    std::string error;
    if (!ParseResourceScript(scriptPath, text, readFile, &script, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    std::string name = scriptPath.substr(scriptPath.rfind('/') + 1);
    if (!WriteWholeFile(outputPath, WriteResourceSource(script, name))) {
        std::fprintf(stderr, "%s: cannot write the output\n", outputPath.c_str());
        std::remove(outputPath.c_str());
        return 1;
    }
    if (!depfile.empty()) {
        std::ostringstream rule;
        rule << DepfilePath(outputPath) << ":";
        for (const std::string& path : read) {
            rule << " \\\n  " << DepfilePath(path);
        }
        rule << "\n";
        if (!WriteWholeFile(depfile, rule.str())) {
            std::fprintf(stderr, "%s: cannot write the dependency file\n", depfile.c_str());
            std::remove(outputPath.c_str());
            return 1;
        }
    }
    return 0;
}
