// SPDX-License-Identifier: MIT
// The files that a script names (#include lines and icon files): how the reader opens them, and
// the build tool's way of finding them in its include folders.
//
// Thread-safety: the functions keep no state of their own; any thread may call them. A folder
// reader may be called from one thread at a time when it lists the files it read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

class CScriptErrors;

// Opens a file that the script names (an #include or an icon file): TRUE with `path` set to
// where it was found, for messages, and `bytes` to its content; FALSE when there is no such
// file.
using RCFILEREADER =
    std::function<BOOL(const std::string& name, std::string* path, std::string* bytes)>;

// Reads the file at `path` whole into `bytes`. FALSE when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// The reader of files in `folders`: a name is looked for in each folder in turn, and the first
// file found is read. With `read`, the path of every file read is appended to it.
// REQUIRES: `read`, when given, outlives the reader.
RCFILEREADER MakeFolderReader(std::vector<std::string> folders,
                              std::vector<std::string>* read = nullptr);

// Opens `name`, which the script names at `line`, through `readFile`: TRUE with `path` and
// `bytes` as `readFile` gives them; FALSE with "cannot read the file NAME" noted in `errors`,
// also when there is no `readFile`.
bool ReadNamedFile(const RCFILEREADER& readFile, const std::string& name, int line,
                   CScriptErrors* errors, std::string* path, std::string* bytes);
