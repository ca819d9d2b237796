// SPDX-License-Identifier: MIT
#include "res/rcc/rccomments.h"

#include "res/rcc/rcerrors.h"

// Copies the text in one pass, dropping comments but keeping strings whole, so that comment marks
// inside quotes survive. Newlines are kept, even those within block comments, so a line has the
// same number in `out` as in `text`. After a failure `out` holds only the part copied so far.
bool StripComments(const std::string& text, std::string* out, CScriptErrors* errors) {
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
                    return errors->Fail(line, "a string is not closed");
                }
                // A backslash before a newline is not taken as a pair, so the newline still ends
                // the line and the string fails as unclosed.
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
            // Stops at the newline, which the last branch then copies and counts.
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            int start = line;
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') {
                    out->push_back('\n');
                    ++line;
                }
                ++i;
            }
            if (i + 1 >= text.size()) {
                return errors->Fail(start, "a comment is not closed");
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
