// SPDX-License-Identifier: MIT
#include "table/hopcopy.h"

#include <cstring>
#include <vector>

namespace {

// Appends `text` as one field: tabs and line breaks become spaces.
void AppendField(std::string* out, const std::string& text) {
    for (char c : text) {
        out->push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
    }
}

std::string FormatAddress(DWORD address) {
    if (address == INADDR_NONE) {
        return std::string();
    }
    char text[16];
    FormatDottedAddress(address, text, sizeof text);
    return text;
}

std::string FormatLocalTime(time_t when) {
    if (when == 0) {
        return std::string();
    }
    struct tm local;
#ifdef _WIN32
    if (localtime_s(&local, &when) != 0) {
        return std::string();
    }
#else
    if (localtime_r(&when, &local) == nullptr) {
        return std::string();
    }
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        return std::string();
    }
    return text;
}

}  // namespace

HOPRUNINFO NoHopRun() {
    HOPRUNINFO run;
    std::memset(&run, 0, sizeof run);
    run.dwAddress = INADDR_NONE;
    return run;
}

std::string FormatHopRowsText(const CHopTable& table, const HOPRUNINFO& run, const char* newline) {
    std::vector<int> rows;
    const int count = table.GetItemCount();
    for (int item = 0; item < count; ++item) {
        int image = 0;
        LPARAM data = 0;
        UINT state = 0;
        if (table.GetItemAttributes(item, LVIS_SELECTED, &image, &data, &state) &&
            (state & LVIS_SELECTED) != 0) {
            rows.push_back(item);
        }
    }
    if (rows.empty()) {
        for (int item = 0; item < count; ++item) {
            rows.push_back(item);
        }
    }

    std::string text;
    AppendField(&text, std::string(run.szHost, strnlen(run.szHost, sizeof run.szHost)));
    text += '\t';
    text += FormatAddress(run.dwAddress);
    text += '\t';
    text += FormatLocalTime(run.tStarted);
    text += newline;
    for (int column = 0; column < kHopColumnCount; ++column) {
        if (column > 0) {
            text += '\t';
        }
        text += kHopColumns[column].pszTitle;
    }
    text += newline;
    for (int item : rows) {
        for (int column = 0; column < kHopColumnCount; ++column) {
            if (column > 0) {
                text += '\t';
            }
            AppendField(&text, table.GetItemText(item, column));
        }
        text += newline;
    }
    return text;
}
