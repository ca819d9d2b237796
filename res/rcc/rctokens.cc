// SPDX-License-Identifier: MIT
#include "res/rcc/rctokens.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "res/rcc/rcerrors.h"

namespace {

// Plain ranges instead of isalpha keep the answer independent of the locale, and a byte of 0x80 or
// above fits none of them, whether char is signed or not.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// TRUE when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // The lead byte starts at 0xC2, since 0xC0 and 0xC1 could only begin overlong forms;
            // two-byte codes therefore need no range test below.
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence must lie inside the text; this also keeps the loop below
        // in bounds.
        if (i + static_cast<size_t>(extra) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E3 81 82 starts as 3, becomes 0xC1 and ends as
            // 0x3042.
            code = (code << 6) | (d & 0x3F);
        }
        // The lead byte alone lets bad codes through: E0 80 80 gives 0, ED A0 80 gives the
        // surrogate 0xD800 and F4 90 80 80 gives 0x110000, all refused here.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Decodes the string literal that starts at text[*pos] (the opening quote).
bool ReadString(const std::string& text, size_t* pos, int line, int codePage, std::string* value,
                CScriptErrors* errors) {
    static const std::pair<char, char> kEscapes[] = {
        {'0', '\0'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}, {'"', '"'}};
    size_t i = *pos + 1;
    value->clear();
    for (;;) {
        if (i >= text.size()) {
            return errors->Fail(line, "a string is not closed");
        }
        char c = text[i];
        if (c == '"') {
            // A quote closes the string only when no second one follows, so the literal "a""b"
            // yields a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
                value->push_back('"');
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        if (c != '\\') {
            value->push_back(c);
            ++i;
            continue;
        }
        // A backslash at the end of the line yields NUL here, which matches no mark, since the
        // mark for \0 is the digit '0'; it fails as an unsupported escape.
        char e = i + 1 < text.size() ? text[i + 1] : '\0';
        // Steps past the escape first, so that the digit test below looks at the character after
        // it: \0 followed by 1 is refused.
        i += 2;
        bool known = false;
        for (const auto& [mark, decoded] : kEscapes) {
            if (e == mark) {
                value->push_back(decoded);
                known = true;
                break;
            }
        }
        // "\0" is the terminator the version record writes; a digit after it would make an
        // octal escape of another character to the resource compiler.
        if (!known || (e == '0' && i < text.size() && IsDigit(text[i]))) {
            return errors->Fail(line, std::string("unsupported escape \\") + e + " in a string");
        }
    }
    *pos = i;
    // Runs before the code page test, so malformed bytes get this message under any code page.
    if (!IsUtf8(*value)) {
        return errors->Fail(line, "a string is not valid UTF-8");
    }
    bool ascii = true;
    for (char c : *value) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (!ascii && codePage != 65001) {
        return errors->Fail(line, "a string has non-ASCII text but the code page is not 65001");
    }
    return true;
}

}  // namespace

bool TokenizeLine(const std::string& text, int line, int codePage, std::vector<RCTOKEN>* out,
                  CScriptErrors* errors) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        RCTOKEN token;
        token.line = line;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            // Bypasses the push at the loop's end, so a blank makes no token.
            continue;
        } else if (c == '"') {
            token.kind = RCTOKEN::kString;
            if (!ReadString(text, &i, line, codePage, &token.text, errors)) {
                return false;
            }
        } else if (IsDigit(c)) {
            size_t start = i;
            uint64_t value = 0;
            uint64_t base = 10;
            if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                base = 16;
                i += 2;
            }
            size_t digits = i;
            while (i < text.size() &&
                   (base == 16 ? std::isxdigit(static_cast<unsigned char>(text[i]))
                               : IsDigit(text[i]))) {
                char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
                // The mask after each digit keeps the low 32 bits, so the product cannot overflow
                // 64 bits; 0x1FFFFFFFF ends as 0xFFFFFFFF.
                value =
                    (value * base + static_cast<uint64_t>(IsDigit(h) ? h - '0' : h - 'a' + 10)) &
                    0xFFFFFFFFull;
            }
            // Only a 0x prefix can lead here, as a decimal number has its first digit already.
            if (i == digits) {
                return errors->Fail(line, "a hexadecimal number has no digits");
            }
            while (i < text.size() &&
                   (text[i] == 'L' || text[i] == 'l' || text[i] == 'U' || text[i] == 'u')) {
                ++i;
            }
            // A number must not run into a name: 12ab stops at the a and is reported as '12a', one
            // character past what was read.
            if (i < text.size() && IsNamePart(text[i])) {
                return errors->Fail(line, "bad number '" + text.substr(start, i - start + 1) + "'");
            }
            token.kind = RCTOKEN::kNumber;
            token.number = static_cast<int64_t>(value);
            token.text = text.substr(start, i - start);
        } else if (IsNameStart(c)) {
            size_t start = i;
            while (i < text.size() && IsNamePart(text[i])) {
                ++i;
            }
            token.kind = RCTOKEN::kName;
            token.text = text.substr(start, i - start);
        } else if (c == ',' || c == '|') {
            token.kind = RCTOKEN::kPunct;
            token.text = std::string(1, c);
            ++i;
        } else {
            // A minus sign ends here too, so a script cannot write a negative number directly.
            return errors->Fail(line, std::string("unexpected character '") + c + "'");
        }
        out->push_back(std::move(token));
    }
    // No kEnd token is appended here; one must follow before Evaluate reads the tokens.
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A quoted string never matches, so the text "BEGIN" is not taken for the keyword.
bool IsWord(const RCTOKEN& token, const char* word) {
    return token.kind == RCTOKEN::kName && EqualsIgnoringCase(token.text, word);
}

bool FailAt(CScriptErrors* errors, const RCTOKEN& token, const std::string& what) {
    // A string token is named by its kind, since its decoded text may hold newlines or NULs; a
    // number shows as written, as in "BLOCK expected (at '0x10')".
    std::string near = token.kind == RCTOKEN::kEnd      ? "the end of the script"
                       : token.kind == RCTOKEN::kString ? "a string"
                                                        : "'" + token.text + "'";
    return errors->Fail(token.line, what + " (at " + near + ")");
}
