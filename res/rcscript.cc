/*
 * Turns the text of a resource script into an RCSCRIPT in two passes. The first strips comments,
 * carries out the # directives line by line, which fills the table of names, and turns the other
 * lines into one token list. The second walks that list with a cursor, and the keyword of each
 * statement picks the method that reads it. The directives are thus done before the first
 * statement is read. A step that fails leaves its message in a shared member and returns false,
 * which its callers pass on. The result is built in a local script that replaces the caller's only
 * on success.
 */
#include "res/rcscript.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>

#include "res/windefs.h"

namespace {

// kPunct is a single character. kEnd closes a token list and is never consumed, which is what
// stops the parsing methods from running past the list.
enum class Kind { kEnd, kName, kNumber, kString, kPunct };

// A Token made without arguments is an end mark; the code that closes a list sets only its line.
struct Token {
    Kind kind = Kind::kEnd;
    std::string text;    // A name, a punctuation mark, or a string's decoded bytes.
    int64_t number = 0;  // A number's value.
    int line = 0;
};

// The names the SDK and MFC headers give, which the script may use without reading them.
const std::pair<const char*, int64_t> kWindowsSymbols[] = {
#define LUMIVANE_WINDOWS_SYMBOL_ENTRY(name, value) {#name, value},
    LUMIVANE_WINDOWS_SYMBOLS(LUMIVANE_WINDOWS_SYMBOL_ENTRY)
#undef LUMIVANE_WINDOWS_SYMBOL_ENTRY
};

// An #include of one of these succeeds without a call of the caller's reader, as the names are
// already in the table. The comparison ignores case.
const char* const kSystemHeaders[] = {"windows.h", "winres.h", "afxres.h", "winresrc.h"};

// Compares ranges instead of calling isalpha, whose answer depends on the locale and which is
// undefined for negative char values, such as the bytes of UTF-8 text can be.
bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Folds ASCII letters only. The lengths are compared first, so a keyword never matches the start
// of a longer one: DIALOG is not taken for DIALOGEX.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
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
            // C0 and C1 are not accepted as first bytes because they could only start overlong
            // forms. From C2 up the code is at least 0x80, so two-byte sequences need no range
            // check below. C3 A9, for example, gives 3, then 3 << 6 | 0x29, which is 0xE9.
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
        // i + extra is the index of the last byte of the sequence and must lie inside the text;
        // without this check the loop below would read past the end of a cut-off sequence.
        if (i + static_cast<size_t>(extra) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (d & 0x3F);
        }
        // Three bytes must give at least 0x800 and four at least 0x10000, or a shorter form
        // exists: E0 80 80 decodes to 0 and is refused. ED A0 80 decodes to 0xD800, a surrogate,
        // and F4 90 80 80 to 0x110000, beyond the last code point.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// Reads one script. The tokens, the cursor, the names and the error build up in the members and
// are not reset, so an object is good for one call of Read. After a failure the script it writes
// to may be half filled; the caller has to throw it away.
class CScriptReader {
public:
    CScriptReader(const RCINCLUDEREADER& readInclude, RCSCRIPT* script)
        : m_readInclude(readInclude), m_script(script) {
        // The built-in names go into the same table as the script's own, so a #define of one of
        // them meets the check for a different value, and a lookup need not care where a name came
        // from.
        for (const auto& [name, value] : kWindowsSymbols) {
            m_symbols[name] = value;
        }
    }

    bool Read(const std::string& text) {
        if (!Preprocess(text, false, &m_tokens)) {
            return false;
        }
        Token end;
        end.line = m_tokens.empty() ? 1 : m_tokens.back().line;
        m_tokens.push_back(end);
        while (Peek().kind != Kind::kEnd) {
            if (!Statement()) {
                return false;
            }
        }
        return true;
    }

    const std::string& Error() const { return m_error; }

private:
    // --- Errors --------------------------------------------------------------------------------

    bool Fail(int line, const std::string& what) {
        // Only the first message is kept, since it is the one nearest to the fault. The return
        // value is always false, so that a caller can report and leave in one statement.
        if (m_error.empty()) {
            m_error = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }

    bool FailAt(const Token& token, const std::string& what) {
        // A string is not quoted in the message, as its decoded text may hold line breaks or be
        // long; a name, number or mark is shown as written.
        std::string near = token.kind == Kind::kEnd      ? "the end of the script"
                           : token.kind == Kind::kString ? "a string"
                                                         : "'" + token.text + "'";
        return Fail(token.line, what + " (at " + near + ")");
    }

    // --- Preprocessing and tokens --------------------------------------------------------------

    // Replaces comments by spaces, keeping line breaks and string literals, so that every later
    // step can work line by line with the script's own line numbers.
    bool StripComments(const std::string& text, std::string* out) {
        out->clear();
        out->reserve(text.size());
        int line = 1;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '"') {
                // A string: copy it whole; "" is a quote inside it and \" an escaped quote.
                out->push_back(c);
                ++i;
                for (;;) {
                    if (i >= text.size() || text[i] == '\n') {
                        return Fail(line, "a string is not closed");
                    }
                    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                        out->append(text, i, 2);
                        i += 2;
                        continue;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            out->append("\"\"");
                            i += 2;
                            continue;
                        }
                        out->push_back('"');
                        ++i;
                        break;
                    }
                    out->push_back(text[i++]);
                }
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n') {
                    ++i;
                }
            } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                // The opening line is remembered because the search for the end may run to the
                // last line of the text, which would be of no help in the message.
                int start = line;
                i += 2;
                while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                    if (text[i] == '\n') {
                        // Line breaks inside the comment are kept; without them every later
                        // message would name too small a line.
                        out->push_back('\n');
                        ++line;
                    }
                    ++i;
                }
                if (i + 1 >= text.size()) {
                    return Fail(start, "a comment is not closed");
                }
                i += 2;
                out->push_back(' ');
            } else {
                if (c == '\n') {
                    ++line;
                }
                out->push_back(c);
                ++i;
            }
        }
        return true;
    }

    // Decodes the string literal that starts at text[*pos] (the opening quote).
    bool ReadString(const std::string& text, size_t* pos, int line, std::string* value) {
        // i runs ahead while *pos stays at the opening quote; only a string that closes moves
        // *pos, to the character after the closing quote.
        size_t i = *pos + 1;
        value->clear();
        for (;;) {
            if (i >= text.size()) {
                return Fail(line, "a string is not closed");
            }
            char c = text[i];
            if (c == '"') {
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
            char e = i + 1 < text.size() ? text[i + 1] : '\0';
            i += 2;
            switch (e) {
                case 'n':
                    value->push_back('\n');
                    break;
                case 't':
                    value->push_back('\t');
                    break;
                case 'r':
                    value->push_back('\r');
                    break;
                case 'a':
                    value->push_back('\a');
                    break;
                case '\\':
                    value->push_back('\\');
                    break;
                case '"':
                    value->push_back('"');
                    break;
                // At most two digits belong to the escape, so \x41B is the letter A followed by a
                // plain B.
                case 'x': {
                    int digits = 0;
                    unsigned code = 0;
                    while (digits < 2 && i < text.size() &&
                           std::isxdigit(static_cast<unsigned char>(text[i]))) {
                        char h = text[i++];
                        code = code * 16 + static_cast<unsigned>(IsDigit(h) ? h - '0'
                                                                 : h >= 'a' ? h - 'a' + 10
                                                                            : h - 'A' + 10);
                        ++digits;
                    }
                    if (digits == 0) {
                        return Fail(line, "\\x needs hexadecimal digits");
                    }
                    value->push_back(static_cast<char>(code));
                    break;
                }
                default:
                    // One to three octal digits: \0 gives a NUL byte and \101 gives 65, the letter
                    // A. Three digits can reach 511, so the code is cut to 8 bits.
                    if (e >= '0' && e <= '7') {
                        unsigned code = static_cast<unsigned>(e - '0');
                        for (int digits = 1;
                             digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                             ++digits) {
                            code = code * 8 + static_cast<unsigned>(text[i++] - '0');
                        }
                        value->push_back(static_cast<char>(code & 0xFF));
                        break;
                    }
                    return Fail(line, std::string("unknown escape \\") + e + " in a string");
            }
        }
        *pos = i;
        // The check runs on the decoded bytes, so bytes written as \x or octal escapes have to
        // form valid UTF-8 together with their neighbours. \xE3\x81\x82 passes, \xE3 alone does
        // not.
        if (!IsUtf8(*value)) {
            return Fail(line, "a string is not valid UTF-8");
        }
        bool ascii = true;
        for (char c : *value) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        }
        if (!ascii && m_codePage != 65001) {
            return Fail(line, "a string has non-ASCII text but the code page is not 65001");
        }
        return true;
    }

    // Appends the tokens of one line (comments already gone).
    bool Tokenize(const std::string& text, int line, std::vector<Token>* out) {
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            Token token;
            token.line = line;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i;
                continue;
            } else if (c == '"') {
                token.kind = Kind::kString;
                if (!ReadString(text, &i, line, &token.text)) {
                    return false;
                }
            } else if (IsDigit(c)) {
                size_t start = i;
                uint64_t value = 0;
                // Both branches keep the value in 32 bits after each digit, so a number of any
                // length cannot overflow the 64-bit variable and simply wraps: 4294967297 becomes
                // 1 at its last digit.
                if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                    i += 2;
                    size_t digits = i;
                    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
                        char h = text[i++];
                        value = value * 16 + static_cast<uint64_t>(IsDigit(h) ? h - '0'
                                                                   : h >= 'a' ? h - 'a' + 10
                                                                              : h - 'A' + 10);
                        value &= 0xFFFFFFFFull;
                    }
                    // A bare 0x has moved past the prefix but not past any digit.
                    if (i == digits) {
                        return Fail(line, "a hexadecimal number has no digits");
                    }
                } else {
                    while (i < text.size() && IsDigit(text[i])) {
                        value =
                            (value * 10 + static_cast<uint64_t>(text[i++] - '0')) & 0xFFFFFFFFull;
                    }
                }
                // The suffixes do not change the value. In 0x10L the L is no hexadecimal digit, so
                // the digits stop before it and the number is 16.
                while (i < text.size() &&
                       (text[i] == 'L' || text[i] == 'l' || text[i] == 'U' || text[i] == 'u')) {
                    ++i;
                }
                // A letter, digit or underscore right after the number would otherwise start a new
                // token, and 12abc would read as the number 12 and the name abc. The message shows
                // the text up to the first wrong character, here '12a'.
                if (i < text.size() && IsNamePart(text[i])) {
                    return Fail(line, "bad number '" + text.substr(start, i - start + 1) + "'");
                }
                token.kind = Kind::kNumber;
                token.number = static_cast<int64_t>(value);
                token.text = text.substr(start, i - start);
            } else if (IsNameStart(c)) {
                size_t start = i;
                while (i < text.size() && IsNamePart(text[i])) {
                    ++i;
                }
                token.kind = Kind::kName;
                token.text = text.substr(start, i - start);
            } else if (std::strchr(",|-~(){}", c) != nullptr) {
                token.kind = Kind::kPunct;
                token.text = std::string(1, c);
                ++i;
            } else {
                return Fail(line, std::string("unexpected character '") + c + "'");
            }
            out->push_back(std::move(token));
        }
        return true;
    }

    // Splits the text into lines, carries out the directives and tokenises everything else.
    // A header may hold only directives.
    bool Preprocess(const std::string& raw, bool isHeader, std::vector<Token>* out) {
        std::string text;
        if (!StripComments(raw, &text)) {
            return false;
        }
        int line = 0;
        size_t start = 0;
        // For the last line, end is text.size(), so start becomes one more than that and the loop
        // ends. A text that ends in a line break gives one more empty line, which is skipped
        // below.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string current = text.substr(start, end - start);
            ++line;
            start = end + 1;

            size_t first = current.find_first_not_of(" \t\r\f\v");
            if (first == std::string::npos) {
                continue;
            }
            if (current[first] == '#') {
                // Directives run here, in the order of the lines, while statements are only
                // collected as tokens. A name in a #define must therefore already be known,
                // whereas a name in a statement is looked up later, when the whole script has been
                // through this loop.
                if (!Directive(current.substr(first + 1), line, isHeader)) {
                    return false;
                }
                continue;
            }
            if (isHeader) {
                return Fail(line, "a header may hold only #define lines");
            }
            if (!Tokenize(current, line, out)) {
                return false;
            }
        }
        return true;
    }

    bool Directive(const std::string& rest, int line, bool isHeader) {
        std::vector<Token> tokens;
        // The file name of an #include <...> is not a token; take it apart by hand.
        size_t nameStart = rest.find_first_not_of(" \t");
        // The quote, < and ( end the directive's name as well as a blank does, so
        // #include<windows.h> needs no space. Directive names are compared exactly, unlike the
        // keywords of statements.
        size_t nameEnd = rest.find_first_of(" \t(\"<", nameStart);
        std::string directive =
            rest.substr(nameStart == std::string::npos ? rest.size() : nameStart,
                        nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
        std::string after = nameEnd == std::string::npos ? std::string() : rest.substr(nameEnd);
        if (directive == "include") {
            // This holds for the system headers too. It also means that Preprocess calls itself at
            // most once, so headers cannot include each other in a circle.
            if (isHeader) {
                return Fail(line, "a header may not #include");
            }
            size_t open = after.find_first_not_of(" \t");
            if (open == std::string::npos || (after[open] != '"' && after[open] != '<')) {
                return Fail(line, "#include needs a file name");
            }
            char closeMark = after[open] == '"' ? '"' : '>';
            size_t close = after.find(closeMark, open + 1);
            // Only blanks may follow the closing mark. A comment there does no harm, since it has
            // already been removed.
            if (close == std::string::npos ||
                after.find_first_not_of(" \t\r", close + 1) != std::string::npos) {
                return Fail(line, "bad #include line");
            }
            return Include(after.substr(open + 1, close - open - 1), line);
        }
        if (!Tokenize(after, line, &tokens)) {
            return false;
        }
        // The same kind of end mark as in the main list: Expression and the tests below may look
        // at tokens[0] and at the token after the last one they consumed. The counts below include
        // it, so "once" makes 2 tokens and "code_page(65001)" makes 5.
        Token end;
        end.line = line;
        tokens.push_back(end);
        size_t at = 0;
        if (directive == "pragma") {
            if (tokens.size() == 2 && tokens[0].kind == Kind::kName && tokens[0].text == "once") {
                return true;
            }
            if (tokens.size() == 5 && tokens[0].text == "code_page" && tokens[1].text == "(" &&
                tokens[2].kind == Kind::kNumber && tokens[3].text == ")") {
                if (tokens[2].number != 65001) {
                    return Fail(line, "only code page 65001 (UTF-8) is supported");
                }
                m_codePage = 65001;
                return true;
            }
            return Fail(line, "unsupported #pragma");
        }
        if (directive == "define") {
            if (tokens[0].kind != Kind::kName) {
                return Fail(line, "#define needs a name");
            }
            std::string name = tokens[0].text;
            at = 1;
            int64_t value = 0;
            // The value is worked out now and stored as a number. The names in it must be known
            // already, and a later #define cannot change the result. A #define without a value
            // fails here, at the end mark.
            if (!Expression(tokens, &at, &value)) {
                return false;
            }
            if (tokens[at].kind != Kind::kEnd) {
                return FailAt(tokens[at], "#define " + name + " must be a number");
            }
            // Defining a name again with the same value is allowed, as happens when a header is
            // included twice; a different value is refused, because statements see one table and
            // could not tell which value was meant.
            auto known = m_symbols.find(name);
            if (known != m_symbols.end() && known->second != value) {
                return Fail(line, name + " is defined twice with different values");
            }
            m_symbols[name] = value;
            return true;
        }
        return Fail(line, "unsupported directive #" + directive);
    }

    bool Include(const std::string& name, int line) {
        for (const char* header : kSystemHeaders) {
            if (EqualsIgnoringCase(name, header)) {
                return true;
            }
        }
        std::string text;
        // An empty std::function counts as a reader that finds nothing, since calling it would
        // throw.
        if (!m_readInclude || !m_readInclude(name, &text)) {
            return Fail(line, "cannot read the included file " + name);
        }
        // Tokenize is never reached for a header, so this list stays empty; it is there only to
        // satisfy the parameter.
        std::vector<Token> none;
        std::string saved = m_error;
        if (!Preprocess(text, true, &none)) {
            std::string inner = m_error;
            m_error = saved;
            return Fail(line, "in " + name + ", " + inner);
        }
        return true;
    }

    // --- Expressions ---------------------------------------------------------------------------

    // value := term ('|' term)*
    bool Expression(const std::vector<Token>& tokens, size_t* at, int64_t* value) {
        // The joined value is cut to 32 bits and read as signed before it is returned: 0xFFFFFFFF
        // becomes -1. Control ids can thus be negative, and a cast to DWORD gives the same bits
        // back. The list must close with an end mark, as tokens[*at] is read without a bounds
        // check.
        int64_t result = 0;
        if (!Term(tokens, at, &result)) {
            return false;
        }
        while (tokens[*at].kind == Kind::kPunct && tokens[*at].text == "|") {
            ++*at;
            int64_t next = 0;
            if (!Term(tokens, at, &next)) {
                return false;
            }
            result |= next;
        }
        *value = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(result)));
        return true;
    }

    // term := number | name | '-' term | '~' term | '(' value ')'
    bool Term(const std::vector<Token>& tokens, size_t* at, int64_t* value) {
        const Token& token = tokens[*at];
        if (token.kind == Kind::kNumber) {
            ++*at;
            *value = token.number;
            return true;
        }
        if (token.kind == Kind::kName) {
            // Names are case-sensitive here, unlike the keywords that IsWord compares.
            auto known = m_symbols.find(token.text);
            if (known == m_symbols.end()) {
                return FailAt(token, "unknown name");
            }
            ++*at;
            *value = known->second;
            return true;
        }
        if (token.kind == Kind::kPunct && (token.text == "-" || token.text == "~")) {
            ++*at;
            // The sign applies to the next term only, so -1 | 2 is (-1) | 2. The result may need
            // more than 32 bits; the caller cuts it down: ~1 is -2, which as a DWORD is
            // 0xFFFFFFFE.
            int64_t inner = 0;
            if (!Term(tokens, at, &inner)) {
                return false;
            }
            *value = token.text == "-" ? -inner : ~inner;
            return true;
        }
        if (token.kind == Kind::kPunct && token.text == "(") {
            ++*at;
            if (!Expression(tokens, at, value)) {
                return false;
            }
            if (tokens[*at].text != ")" || tokens[*at].kind != Kind::kPunct) {
                return FailAt(tokens[*at], "')' expected");
            }
            ++*at;
            return true;
        }
        return FailAt(token, "a number expected");
    }

    // --- The statements ------------------------------------------------------------------------

    const Token& Peek(size_t ahead = 0) const {
        // Beyond the list the answer is the last token, the end mark, so callers need not check
        // for the end before they look. The list does not change once statements are being read,
        // so the reference stays valid when the cursor moves on.
        size_t at = m_at + ahead < m_tokens.size() ? m_at + ahead : m_tokens.size() - 1;
        return m_tokens[at];
    }

    bool IsWord(const Token& token, const char* word) const {
        return token.kind == Kind::kName && EqualsIgnoringCase(token.text, word);
    }

    bool IsPunct(const Token& token, const char* mark) const {
        return token.kind == Kind::kPunct && token.text == mark;
    }

    bool Number(int64_t* value) { return Expression(m_tokens, &m_at, value); }

    // Expression returns a value in the range of a signed 32-bit number, so the cast loses
    // nothing.
    bool Int(int* value) {
        int64_t v = 0;
        if (!Number(&v)) {
            return false;
        }
        *value = static_cast<int>(v);
        return true;
    }

    bool String(std::string* value) {
        if (Peek().kind != Kind::kString) {
            return FailAt(Peek(), "a string expected");
        }
        *value = Peek().text;
        ++m_at;
        return true;
    }

    bool Comma() {
        if (!IsPunct(Peek(), ",")) {
            return FailAt(Peek(), "',' expected");
        }
        ++m_at;
        return true;
    }

    bool SkipComma() {
        // For places where a comma is optional or decides whether more follows: it is consumed
        // when present, and its absence is no error and leaves no message.
        if (IsPunct(Peek(), ",")) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool Begin() {
        if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), "{")) {
            ++m_at;
            return true;
        }
        return FailAt(Peek(), "BEGIN expected");
    }

    // False at the end mark. A loop that waits for END still stops when END is missing, because
    // the read inside it fails on the end mark.
    bool AtEnd() const { return IsWord(Peek(), "END") || IsPunct(Peek(), "}"); }

    // A style: names and numbers joined by |, where NOT x removes x from what came before,
    // starting from `base` (a statement's default styles).
    bool Style(DWORD base, DWORD* style) {
        // Works from left to right with Term instead of Expression, since NOT applies to a single
        // term and acts on what has been gathered so far. With a base of WS_CHILD | WS_VISIBLE |
        // WS_TABSTOP, 0x50010000, the argument NOT WS_TABSTOP gives 0x50000000. A NOT for a bit
        // that is named only later has no effect on it.
        uint32_t result = base;
        for (;;) {
            bool remove = false;
            if (IsWord(Peek(), "NOT")) {
                remove = true;
                ++m_at;
            }
            int64_t value = 0;
            if (!Term(m_tokens, &m_at, &value)) {
                return false;
            }
            uint32_t bits = static_cast<uint32_t>(value);
            result = remove ? (result & ~bits) : (result | bits);
            if (!IsPunct(Peek(), "|")) {
                break;
            }
            ++m_at;
        }
        *style = result;
        return true;
    }

    // The next optional argument, when a comma follows.
    bool OptionalStyle(DWORD base, DWORD* style, bool* present) {
        *present = false;
        // Without a comma the base is the result, and `present` tells the caller that no further
        // argument can follow. After a comma a style is required. `base` is passed by value, so
        // `style` may point to the variable that the base was taken from.
        if (!IsPunct(Peek(), ",")) {
            *style = base;
            return true;
        }
        ++m_at;
        *present = true;
        return Style(base, style);
    }

    bool Statement() {
        // `first` and `type` refer to entries of the token list and not to the cursor's place, so
        // they can still be used after m_at has moved on.
        const Token& first = Peek();
        if (IsWord(first, "LANGUAGE")) {
            ++m_at;
            int64_t primary = 0, sub = 0;
            if (!Number(&primary) || !Comma() || !Number(&sub)) {
                return false;
            }
            // The sublanguage goes above the 10 bits of the primary language: 1 and 0x11 give
            // 0x400 | 0x11, which is 0x411. The word applies to the script as a whole, so a later
            // LANGUAGE replaces it.
            m_script->wLanguage = static_cast<WORD>((sub << 10) | primary);
            return true;
        }
        if (IsWord(first, "STRINGTABLE")) {
            ++m_at;
            return StringTable();
        }
        // Every other statement starts with the resource's number.
        int line = first.line;
        int id = 0;
        // Reads a whole expression, so the number may be a name from a header. An unknown keyword
        // at this place is looked up as a name too and is reported as "unknown name".
        if (!Int(&id)) {
            return false;
        }
        const Token& type = Peek();
        if (type.kind != Kind::kName) {
            return FailAt(type, "a resource type expected");
        }
        ++m_at;
        if (IsWord(type, "ICON")) {
            std::string file;
            if (!String(&file)) {
                return false;
            }
            m_script->icons[id] = file;
            return true;
        }
        if (IsWord(type, "DIALOG") || IsWord(type, "DIALOGEX")) {
            return Dialog(id, IsWord(type, "DIALOGEX"), line);
        }
        if (IsWord(type, "ACCELERATORS")) {
            return Accelerators(id);
        }
        if (IsWord(type, "VERSIONINFO")) {
            // The number is read but not passed on, because a script has one version record and it
            // is not looked up by number.
            return VersionInfo();
        }
        return FailAt(type, "unsupported resource type");
    }

    bool StringTable() {
        if (!Begin()) {
            return false;
        }
        while (!AtEnd()) {
            // Taken before the entry is read, as the cursor is already past it when a duplicate is
            // found.
            int line = Peek().line;
            int id = 0;
            std::string text;
            if (!Int(&id)) {
                return false;
            }
            // The comma between number and text is optional in a string table.
            SkipComma();
            if (!String(&text)) {
                return false;
            }
            if (m_script->strings.count(id) != 0) {
                return Fail(line, "string " + std::to_string(id) + " is defined twice");
            }
            m_script->strings[id] = text;
        }
        ++m_at;
        return true;
    }

    bool Dialog(int id, bool extended, int line) {
        // Checked before anything is read, so the fault is reported at the statement and not
        // somewhere after the template's end.
        if (m_script->dialogs.count(id) != 0) {
            return Fail(line, "dialog " + std::to_string(id) + " is defined twice");
        }
        RCDIALOG dialog;
        dialog.nId = id;
        dialog.bExtended = extended;
        if (!Int(&dialog.x) || !Comma() || !Int(&dialog.y) || !Comma() || !Int(&dialog.cx) ||
            !Comma() || !Int(&dialog.cy)) {
            return false;
        }
        // Only DIALOGEX has this fifth number. For DIALOG the comma stays unread, and the template
        // is refused because BEGIN does not follow.
        if (extended && SkipComma()) {
            int helpId = 0;  // The help context is of no use to this program.
            if (!Int(&helpId)) {
                return false;
            }
        }
        // The style of a template without a STYLE line. STYLE starts again from 0, so none of
        // these bits survive it.
        DWORD style = static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU);
        bool hasCaption = false;
        // The options may come in any order, and a repeated one overwrites the earlier. The first
        // token that is no option ends the loop, and Begin then decides whether it is acceptable.
        for (;;) {
            const Token& option = Peek();
            if (IsWord(option, "STYLE")) {
                ++m_at;
                if (!Style(0, &style)) {
                    return false;
                }
            } else if (IsWord(option, "EXSTYLE")) {
                ++m_at;
                if (!Style(0, &dialog.dwExStyle)) {
                    return false;
                }
            } else if (IsWord(option, "CAPTION")) {
                ++m_at;
                hasCaption = true;
                if (!String(&dialog.szCaption)) {
                    return false;
                }
            } else if (IsWord(option, "FONT")) {
                ++m_at;
                if (!Int(&dialog.nPointSize) || !Comma() || !String(&dialog.szFontName)) {
                    return false;
                }
                // DIALOGEX may add weight, italic and character set, which a dialog font of
                // this program never uses.
                for (int extra = 0; extended && extra < 3 && SkipComma(); ++extra) {
                    int ignored = 0;
                    if (!Int(&ignored)) {
                        return false;
                    }
                }
            } else {
                break;
            }
        }
        dialog.dwStyle = style;
        // The two bits are added after the loop because a STYLE line may follow CAPTION or FONT
        // and would wipe them out. An empty caption still counts as one, while a font counts only
        // when it has a name: DS_SETFONT announces font data in the template.
        if (hasCaption) {
            dialog.dwStyle |= static_cast<DWORD>(WS_CAPTION);
        }
        if (!dialog.szFontName.empty()) {
            dialog.dwStyle |= static_cast<DWORD>(DS_SETFONT);
        }
        if (!Begin()) {
            return false;
        }
        while (!AtEnd()) {
            RCCONTROL control;
            if (!Control(&control)) {
                return false;
            }
            dialog.controls.push_back(std::move(control));
        }
        ++m_at;
        // The template is stored only when its END has been read, and the controls keep the order
        // of the script, which in a dialog is also the order of the Tab key.
        m_script->dialogs[id] = std::move(dialog);
        return true;
    }

    // Reads "x, y, cx, cy".
    bool Rectangle(RCCONTROL* control) {
        return Int(&control->x) && Comma() && Int(&control->y) && Comma() && Int(&control->cx) &&
               Comma() && Int(&control->cy);
    }

    bool Control(RCCONTROL* control) {
        const Token& keyword = Peek();
        const DWORD child = static_cast<DWORD>(WS_CHILD | WS_VISIBLE);
        struct TextStatement {
            const char* keyword;
            const char* className;
            int64_t style;
        };
        // The statements that share one argument list, with the class and the styles each adds to
        // WS_CHILD | WS_VISIBLE. A statement with the same arguments needs only a row here; the
        // ones below differ in their arguments and have code of their own.
        static const TextStatement kTextStatements[] = {
            {"LTEXT", "STATIC", SS_LEFT | WS_GROUP},
            {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP},
            {"CTEXT", "STATIC", SS_CENTER | WS_GROUP},
            {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
            {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
            {"GROUPBOX", "BUTTON", BS_GROUPBOX},
        };
        if (keyword.kind != Kind::kName) {
            return FailAt(keyword, "a control statement expected");
        }
        ++m_at;
        bool present = false;
        for (const TextStatement& statement : kTextStatements) {
            if (IsWord(keyword, statement.keyword)) {
                // text, id, x, y, cx, cy [, style [, extended style]]
                control->szClass = statement.className;
                if (!String(&control->szText) || !Comma() || !Int(&control->nId) || !Comma() ||
                    !Rectangle(control) ||
                    !OptionalStyle(child | static_cast<DWORD>(statement.style), &control->dwStyle,
                                   &present)) {
                    return false;
                }
                // An extended style can follow only when a style was given, so without one the
                // statement is complete. With one, the same function is asked again, now from 0,
                // as extended styles have no defaults.
                return !present || OptionalStyle(0, &control->dwExStyle, &present);
            }
        }
        if (IsWord(keyword, "EDITTEXT")) {
            // id, x, y, cx, cy [, style [, extended style]]
            control->szClass = "EDIT";
            if (!Int(&control->nId) || !Comma() || !Rectangle(control) ||
                !OptionalStyle(child | static_cast<DWORD>(ES_LEFT | WS_BORDER | WS_TABSTOP),
                               &control->dwStyle, &present)) {
                return false;
            }
            return !present || OptionalStyle(0, &control->dwExStyle, &present);
        }
        if (IsWord(keyword, "ICON")) {
            // icon, id, x, y [, cx, cy [, style [, extended style]]]
            control->szClass = "STATIC";
            // The icon is named by a string or by a number. Both forms fill szText, the number as
            // decimal text, so 128 gives "128"; nIconId is set only for the number form.
            if (Peek().kind == Kind::kString) {
                if (!String(&control->szText)) {
                    return false;
                }
            } else {
                if (!Int(&control->nIconId)) {
                    return false;
                }
                control->szText = std::to_string(control->nIconId);
            }
            if (!Comma() || !Int(&control->nId) || !Comma() || !Int(&control->x) || !Comma() ||
                !Int(&control->y)) {
                return false;
            }
            // Set before the optional part, because the short form ends after x and y and would
            // otherwise be left without a style. The longer form uses it as its base.
            control->dwStyle = child | static_cast<DWORD>(SS_ICON);
            if (SkipComma()) {
                if (!Int(&control->cx) || !Comma() || !Int(&control->cy) ||
                    !OptionalStyle(control->dwStyle, &control->dwStyle, &present)) {
                    return false;
                }
                return !present || OptionalStyle(0, &control->dwExStyle, &present);
            }
            return true;
        }
        if (IsWord(keyword, "CONTROL")) {
            // text, id, class, style, x, y, cx, cy [, extended style]
            if (!String(&control->szText) || !Comma() || !Int(&control->nId) || !Comma()) {
                return false;
            }
            const Token& className = Peek();
            // A quoted class is taken exactly as written. The bare words are accepted in any case
            // and stored in capitals, so button and BUTTON give the same class as the statements
            // above.
            if (className.kind == Kind::kString) {
                control->szClass = className.text;
            } else if (IsWord(className, "BUTTON") || IsWord(className, "EDIT") ||
                       IsWord(className, "STATIC")) {
                control->szClass = className.text;
                for (char& c : control->szClass) {
                    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                }
            } else {
                return FailAt(className, "a control class expected");
            }
            ++m_at;
            // CONTROL has its style before the rectangle, where it is required. It starts from the
            // child and visible bits only, so a tab stop or group has to be named in the script.
            if (!Comma() || !Style(child, &control->dwStyle) || !Comma() || !Rectangle(control) ||
                !OptionalStyle(0, &control->dwExStyle, &present)) {
                return false;
            }
            return true;
        }
        return FailAt(keyword, "unsupported control statement");
    }

    bool Accelerators(int id) {
        // The entries are gathered here and moved into the script after END, so a table that fails
        // halfway never gets there.
        std::vector<RCACCEL> entries;
        if (!Begin()) {
            return false;
        }
        while (!AtEnd()) {
            RCACCEL entry;
            int line = Peek().line;
            bool character = false;
            if (Peek().kind == Kind::kString) {
                // "a" is the character a; "^A" is Ctrl+A as a character code.
                std::string key = Peek().text;
                ++m_at;
                // The size counts bytes of UTF-8, so a single non-ASCII character has two or more
                // and is refused.
                if (key.size() == 1) {
                    entry.wKey = static_cast<unsigned char>(key[0]);
                } else if (key.size() == 2 && key[0] == '^') {
                    // Control characters are the letters without their upper bits: A is 0x41 and
                    // 0x41 & 0x1F is 1, the code that Ctrl+A sends. A lower-case a, 0x61, gives
                    // the same.
                    entry.wKey = static_cast<WORD>(static_cast<unsigned char>(key[1]) & 0x1F);
                } else {
                    return Fail(line, "a key-table character must be one character");
                }
                character = true;
            } else {
                int64_t key = 0;
                if (!Number(&key)) {
                    return false;
                }
                entry.wKey = static_cast<WORD>(key);
            }
            int64_t command = 0;
            if (!Comma() || !Number(&command)) {
                return false;
            }
            entry.wCommand = static_cast<WORD>(command);
            while (SkipComma()) {
                // The flags are applied in the order written, so ASCII after VIRTKEY takes the bit
                // away again, and VIRTKEY after ASCII sets it.
                const Token& flag = Peek();
                if (IsWord(flag, "VIRTKEY")) {
                    entry.fFlags |= static_cast<BYTE>(FVIRTKEY);
                } else if (IsWord(flag, "ASCII")) {
                    entry.fFlags &= static_cast<BYTE>(~FVIRTKEY);
                } else if (IsWord(flag, "NOINVERT")) {
                    entry.fFlags |= static_cast<BYTE>(FNOINVERT);
                } else if (IsWord(flag, "SHIFT")) {
                    entry.fFlags |= static_cast<BYTE>(FSHIFT);
                } else if (IsWord(flag, "CONTROL")) {
                    entry.fFlags |= static_cast<BYTE>(FCONTROL);
                } else if (IsWord(flag, "ALT")) {
                    entry.fFlags |= static_cast<BYTE>(FALT);
                } else {
                    return FailAt(flag, "unknown key-table flag");
                }
                ++m_at;
            }
            // Checked after all the flags, as the last of them decides. With FVIRTKEY the number
            // would be read as a key code, which is something other than the character the string
            // gave.
            if (character && (entry.fFlags & FVIRTKEY) != 0) {
                return Fail(line, "a character key cannot be VIRTKEY");
            }
            entries.push_back(entry);
        }
        ++m_at;
        if (m_script->accelerators.count(id) != 0) {
            return Fail(Peek().line, "key table " + std::to_string(id) + " is defined twice");
        }
        m_script->accelerators[id] = std::move(entries);
        return true;
    }

    bool VersionParts(WORD parts[4]) {
        // Exactly four numbers with commas between them and none before the first; each is cut to
        // 16 bits.
        for (int i = 0; i < 4; ++i) {
            int64_t value = 0;
            if ((i > 0 && !Comma()) || !Number(&value)) {
                return false;
            }
            parts[i] = static_cast<WORD>(value);
        }
        return true;
    }

    bool VersionInfo() {
        // The flag is set only at the end of a complete record, so this catches a second
        // statement, not a second pass over the first.
        if (m_script->bHasVersion) {
            return FailAt(Peek(), "a second VERSIONINFO");
        }
        RCVERSION& version = m_script->version;
        struct FixedField {
            const char* name;
            DWORD* field;
        };
        // The fixed fields that take one number. The pointers lead straight into the record, so a
        // new field of this kind needs only a row here.
        const FixedField fields[] = {
            {"FILEFLAGSMASK", &version.dwFileFlagsMask},
            {"FILEFLAGS", &version.dwFileFlags},
            {"FILEOS", &version.dwFileOS},
            {"FILETYPE", &version.dwFileType},
            {"FILESUBTYPE", &version.dwFileSubtype},
        };
        // The fixed fields may come in any order and may be left out; those left out keep the
        // value RCVERSION starts with. A word that is none of them ends the loop and must be
        // BEGIN.
        for (;;) {
            const Token& option = Peek();
            if (IsWord(option, "FILEVERSION")) {
                ++m_at;
                if (!VersionParts(version.wFileVersion)) {
                    return false;
                }
                continue;
            }
            if (IsWord(option, "PRODUCTVERSION")) {
                ++m_at;
                if (!VersionParts(version.wProductVersion)) {
                    return false;
                }
                continue;
            }
            bool found = false;
            for (const FixedField& field : fields) {
                if (IsWord(option, field.name)) {
                    ++m_at;
                    int64_t value = 0;
                    if (!Number(&value)) {
                        return false;
                    }
                    *field.field = static_cast<DWORD>(value);
                    found = true;
                    break;
                }
            }
            if (!found) {
                break;
            }
        }
        if (!Begin()) {
            return false;
        }
        while (!AtEnd()) {
            std::string name;
            if (!IsWord(Peek(), "BLOCK")) {
                return FailAt(Peek(), "BLOCK expected");
            }
            ++m_at;
            if (!String(&name)) {
                return false;
            }
            // Block names are strings and are compared exactly, unlike the keywords around them.
            if (name == "StringFileInfo") {
                if (!StringFileInfo()) {
                    return false;
                }
            } else if (name == "VarFileInfo") {
                if (!VarFileInfo()) {
                    return false;
                }
            } else {
                return Fail(Peek().line, "unknown version block " + name);
            }
        }
        ++m_at;
        m_script->bHasVersion = true;
        return true;
    }

    bool StringFileInfo() {
        RCVERSION& version = m_script->version;
        if (!Begin()) {
            return false;
        }
        if (!IsWord(Peek(), "BLOCK")) {
            return FailAt(Peek(), "BLOCK expected");
        }
        ++m_at;
        // The name of the inner block, such as "040904b0", is kept as text and is not checked
        // against the translations or the LANGUAGE statement.
        if (!String(&version.szStringBlock) || !Begin()) {
            return false;
        }
        while (!AtEnd()) {
            std::string key, value;
            if (!IsWord(Peek(), "VALUE")) {
                return FailAt(Peek(), "VALUE expected");
            }
            ++m_at;
            if (!String(&key) || !Comma() || !String(&value)) {
                return false;
            }
            // The terminating "\0" the script writes is the record's, not the text's.
            value.resize(std::strlen(value.c_str()));
            // The value has been cut at its first NUL: "Thing\0" is 6 bytes when decoded and 5
            // here, and "\0" becomes empty. Pairs are kept in the script's order.
            version.strings.emplace_back(key, value);
        }
        ++m_at;  // The language block's END.
        // Two ENDs close this block, the inner one above and this one. A second language block
        // would put BLOCK here and is refused, since the record has room for one block name only.
        if (!AtEnd()) {
            return FailAt(Peek(), "END expected: one language block only");
        }
        ++m_at;
        return true;
    }

    bool VarFileInfo() {
        if (!Begin()) {
            return false;
        }
        while (!AtEnd()) {
            std::string key;
            if (!IsWord(Peek(), "VALUE")) {
                return FailAt(Peek(), "VALUE expected");
            }
            ++m_at;
            if (!String(&key)) {
                return false;
            }
            if (key != "Translation") {
                return Fail(Peek().line, "unknown VarFileInfo value " + key);
            }
            // The numbers come in pairs, each led by a comma: 0x409, 1200, 0x411, 932 gives two
            // entries. A language without its code page fails at the missing comma. "Translation"
            // with nothing after it is accepted and adds no pair.
            while (SkipComma()) {
                int64_t language = 0, codePage = 0;
                if (!Number(&language) || !Comma() || !Number(&codePage)) {
                    return false;
                }
                m_script->version.translations.emplace_back(static_cast<WORD>(language),
                                                            static_cast<WORD>(codePage));
            }
        }
        ++m_at;
        return true;
    }

    // A reference to the caller's function, which must outlive this object.
    const RCINCLUDEREADER& m_readInclude;
    RCSCRIPT* m_script;
    // Every value is a number. Names are added by directives only, so the table no longer changes
    // once statements are being read.
    std::map<std::string, int64_t> m_symbols;
    std::vector<Token> m_tokens;
    // The index of the next token to read. It moves only past a token that has been recognised, so
    // it never passes the end mark.
    size_t m_at = 0;
    int m_codePage = 0;
    std::string m_error;
};

}  // namespace

BOOL ParseResourceScript(const std::string& text, const RCINCLUDEREADER& readInclude,
                         RCSCRIPT* script, std::string* error) {
    // The reader writes into this local script, so a fault in the middle leaves the caller's as it
    // was. On success it replaces the caller's script as a whole; nothing is merged.
    RCSCRIPT result;
    CScriptReader reader(readInclude, &result);
    if (!reader.Read(text)) {
        if (error != nullptr) {
            *error = reader.Error();
        }
        return FALSE;
    }
    *script = std::move(result);
    // `error` may be null when the caller does not want the message. On success it is emptied, so
    // an old message cannot be taken for a new one. `script` is written without a check and must
    // not be null.
    if (error != nullptr) {
        error->clear();
    }
    return TRUE;
}
