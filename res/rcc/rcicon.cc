// SPDX-License-Identifier: MIT
#include "res/rcc/rcicon.h"

#include <cstdint>
#include <utility>

namespace {

// Reads four bytes, lowest first: 16 01 00 00 in hex gives 0x116, or 278. The casts to unsigned
// char keep a byte of 0x80 or more from being sign-extended over the others. The caller makes sure
// that at + 3 is inside `bytes`.
uint32_t Le32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

uint16_t Le16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// TRUE when `bytes` is an icon file whose every image lies inside it: a directory of reserved
// 0, type 1 and at least one entry, each entry's data within the file.
bool IsIconFile(const std::string& bytes) {
    // The size is tested first, as the reads after it need these six bytes.
    if (bytes.size() < 6 || Le16(bytes, 0) != 0 || Le16(bytes, 2) != 1 || Le16(bytes, 4) == 0) {
        return false;
    }
    size_t count = Le16(bytes, 4);
    // Six bytes of header and 16 for each entry: two images need at least 38 bytes. Past this
    // check the entry reads below stay in range.
    if (bytes.size() < 6 + 16 * count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        // An entry holds its data's length at 8 and offset at 12, so the first entry's are at 14
        // and 18. Both go into 64 bits, where the sum of two 32-bit values cannot wrap around and
        // pass the test.
        uint64_t length = Le32(bytes, 6 + 16 * i + 8);
        uint64_t offset = Le32(bytes, 6 + 16 * i + 12);
        if (length == 0 || offset + length > bytes.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseIcon(CScriptParser& parser, const RCFILEREADER& readFile, int id, int line,
               RCSCRIPT* script) {
    RCICON icon;
    std::string path, bytes;
    if (!parser.String(&icon.szFile) ||
        !ReadNamedFile(readFile, icon.szFile, line, parser.Errors(), &path, &bytes)) {
        return false;
    }
    if (!IsIconFile(bytes)) {
        return parser.Fail(line, icon.szFile + " is not an icon file");
    }
    // Tested after the file is read and checked, so a repeated number whose file is missing is
    // reported as the missing file.
    if (script->icons.count(id) != 0) {
        return parser.Fail(line, "icon " + std::to_string(id) + " is defined twice");
    }
    icon.bytes.assign(bytes.begin(), bytes.end());
    script->icons[id] = std::move(icon);
    return true;
}
