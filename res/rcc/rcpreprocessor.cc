// SPDX-License-Identifier: MIT
#include "res/rcc/rcpreprocessor.h"

#include <utility>

#include "res/rcc/rccomments.h"
#include "res/rcc/rcerrors.h"

namespace {

// Include compares these without regard to case and accepts them before it asks for any file, so
// they need not exist in the include folders.
const char* const kSystemHeaders[] = {"windows.h", "winres.h", "afxres.h", "winresrc.h"};

}  // namespace

CScriptPreprocessor::CScriptPreprocessor(std::string scriptPath, const RCFILEREADER& readFile,
                                         CScriptSymbols* symbols, CScriptErrors* errors)
    : m_scriptPath(std::move(scriptPath)),
      m_readFile(readFile),
      m_symbols(symbols),
      m_errors(errors) {}

bool CScriptPreprocessor::Preprocess(const std::string& text, std::vector<RCTOKEN>* tokens) {
    return PreprocessFile(text, false, tokens);
}

bool CScriptPreprocessor::PreprocessFile(const std::string& raw, bool isHeader,
                                         std::vector<RCTOKEN>* out) {
    std::string text;
    // Comments go first, over the whole text, because one may span lines. Their line breaks stay,
    // so the count below matches the file.
    if (!StripComments(raw, &text, m_errors)) {
        return false;
    }
    int line = 0;
    size_t start = 0;
    // With <= the text after the last line break gets its turn as well. For "a\n" that is an empty
    // line, skipped below; then start is past the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string current = text.substr(start, end - start);
        // Counted before blank lines are skipped, or the lines after them would be reported too
        // low.
        ++line;
        start = end + 1;

        // The \r is among the blanks, so an empty line of a file with CRLF line ends counts as
        // empty.
        size_t first = current.find_first_not_of(" \t\r\f\v");
        if (first == std::string::npos) {
            continue;
        }
        if (current[first] == '#') {
            if (!Directive(current.substr(first + 1), line, isHeader)) {
                return false;
            }
            continue;
        }
        if (isHeader) {
            return m_errors->Fail(line, "a header may hold only #define lines");
        }
        // Remembers where this line's tokens begin, so that only they are looked up. A #define
        // therefore turns a name into a string only on the lines below it.
        size_t lineTokens = out->size();
        if (!TokenizeLine(current, line, m_codePage, out, m_errors)) {
            return false;
        }
        // A name that a header defined as a string becomes that string.
        for (size_t k = lineTokens; k < out->size(); ++k) {
            RCTOKEN& token = (*out)[k];
            if (token.kind != RCTOKEN::kName) {
                continue;
            }
            // Names that stand for no string stay names: they are keywords, or values that the
            // parser evaluates later.
            const std::string* defined = m_symbols->FindString(token.text);
            if (defined != nullptr) {
                token.kind = RCTOKEN::kString;
                token.text = *defined;
            }
        }
    }
    return true;
}

bool CScriptPreprocessor::Directive(const std::string& rest, int line, bool isHeader) {
    // The file name of an #include <...> is not a token; take it apart by hand.
    size_t nameStart = rest.find_first_not_of(" \t");
    // The name also ends at a quote or '<', so #include"a.h" works without a blank. For " include
    // <a.h>" the name runs from 1 to 8, which leaves " <a.h>" in `after`. A lone '#' finds nothing
    // in either search and ends as an unsupported directive with an empty name.
    size_t nameEnd = rest.find_first_of(" \t(\"<", nameStart);
    std::string directive =
        rest.substr(nameStart == std::string::npos ? rest.size() : nameStart,
                    nameEnd == std::string::npos ? std::string::npos : nameEnd - nameStart);
    std::string after = nameEnd == std::string::npos ? std::string() : rest.substr(nameEnd);
    if (directive == "include") {
        // As headers cannot nest, Include can go back to the script's name without remembering
        // which file it came from.
        if (isHeader) {
            return m_errors->Fail(line, "a header may not #include");
        }
        size_t open = after.find_first_not_of(" \t");
        if (open == std::string::npos || (after[open] != '"' && after[open] != '<')) {
            return m_errors->Fail(line, "#include needs a file name");
        }
        char closeMark = after[open] == '"' ? '"' : '>';
        size_t close = after.find(closeMark, open + 1);
        // Only blanks may follow the closing mark. The \r is one of them because lines are split
        // at \n alone.
        if (close == std::string::npos ||
            after.find_first_not_of(" \t\r", close + 1) != std::string::npos) {
            return m_errors->Fail(line, "bad #include line");
        }
        // With " <a.h>", open is 1 and close is 5, so three characters from 2 are the name: a.h.
        return Include(after.substr(open + 1, close - open - 1), line);
    }
    // In a header the test fails and the line drops through to the unsupported directive fault at
    // the end.
    if (directive == "pragma" && !isHeader) {
        // "code_page(65001)": the tokens know no parentheses, so the line is taken apart
        // by hand.
        const std::string expected = "code_page(";
        size_t open = after.find_first_not_of(" \t");
        // A tail shorter than `expected` compares as different, so no length check is needed.
        if (open == std::string::npos || after.compare(open, expected.size(), expected) != 0) {
            return m_errors->Fail(line, "unsupported #pragma");
        }
        size_t digits = open + expected.size();
        size_t close = after.find(')', digits);
        if (close == std::string::npos ||
            after.find_first_not_of(" \t\r", close + 1) != std::string::npos) {
            return m_errors->Fail(line, "bad #pragma code_page line");
        }
        // For " code_page(65001)" the digits start at 11 and the ')' is at 16. The comparison is
        // exact, so a blank inside the parentheses is refused.
        if (after.substr(digits, close - digits) != "65001") {
            return m_errors->Fail(line, "only code page 65001 (UTF-8) is supported");
        }
        // Handed to TokenizeLine from here on, for the script's later lines and for headers
        // included after this one.
        m_codePage = 65001;
        return true;
    }
    if (directive == "define") {
        std::vector<RCTOKEN> tokens;
        if (!TokenizeLine(after, line, m_codePage, &tokens, m_errors)) {
            return false;
        }
        // Define relies on this token: it makes tokens[0] exist even for a bare #define, and shows
        // where the value stops.
        RCTOKEN end;
        end.line = line;
        tokens.push_back(end);
        return Define(tokens, line);
    }
    return m_errors->Fail(line, "unsupported directive #" + directive);
}

bool CScriptPreprocessor::Define(const std::vector<RCTOKEN>& tokens, int line) {
    if (tokens[0].kind != RCTOKEN::kName) {
        return m_errors->Fail(line, "#define needs a name");
    }
    const std::string& name = tokens[0].text;
    // Three tokens are the name, one string and kEnd. Anything else is taken for a number below.
    if (tokens.size() == 3 && tokens[1].kind == RCTOKEN::kString) {
        if (!m_symbols->DefineString(name, tokens[1].text)) {
            return m_errors->Fail(line, name + " is defined twice with different values");
        }
        return true;
    }
    // Evaluation starts after the name and leaves `at` on the first token it did not use. If that
    // is not kEnd, something follows the value and the line is refused.
    size_t at = 1;
    int64_t value = 0;
    if (!m_symbols->Evaluate(tokens, &at, &value, m_errors)) {
        return false;
    }
    if (tokens[at].kind != RCTOKEN::kEnd) {
        return FailAt(m_errors, tokens[at], "#define " + name + " must be a number or a string");
    }
    if (!m_symbols->DefineNumber(name, value)) {
        return m_errors->Fail(line, name + " is defined twice with different values");
    }
    return true;
}

bool CScriptPreprocessor::Include(const std::string& name, int line) {
    for (const char* header : kSystemHeaders) {
        if (EqualsIgnoringCase(name, header)) {
            return true;
        }
    }
    std::string path, text;
    if (!ReadNamedFile(m_readFile, name, line, m_errors, &path, &text)) {
        return false;
    }
    // Stays empty, since a header line that is no directive fails before it is turned into tokens.
    std::vector<RCTOKEN> none;
    // Faults take the file name current when they are noted, so the header's name must be set
    // before its first line is read. It is set back whether or not the reading succeeds; otherwise
    // later faults of the script would name the header.
    m_errors->SetFile(path);
    bool read = PreprocessFile(text, true, &none);
    m_errors->SetFile(m_scriptPath);
    if (!read) {
        // Appended to the finished message, which then reads like "inc/a.h:3: ... (included from
        // app.rc:7)".
        m_errors->AddContext(" (included from " + m_scriptPath + ":" + std::to_string(line) + ")");
    }
    return read;
}
