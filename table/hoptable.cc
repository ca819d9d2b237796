#include "table/hoptable.h"

#include <cstdio>
#include <cstring>

namespace {

struct HOPCOLUMN {
    const char* title;
    int width;
};

// The columns in display order; all are left-aligned.
constexpr HOPCOLUMN kHopColumns[kHopColumnCount] = {
    {"番号", 40}, {"最低", 40}, {"平均", 40}, {"最高", 40}, {"ホスト名", 200}, {"IPアドレス", 90},
};

}  // namespace

void SetupHopColumns(CHopTable& table) {
    int column = 0;
    for (const HOPCOLUMN& c : kHopColumns) {
        table.InsertColumn(column++, c.title, LVCFMT_LEFT, c.width);
    }
}

void FormatDottedAddress(DWORD address, char* text, size_t size) {
    // The address is in network byte order, so its bytes in memory are the octets in order.
    unsigned char octets[4];
    std::memcpy(octets, &address, sizeof octets);
    std::snprintf(text, size, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

const char* GetHopColumnTitle(int column) {
    return column >= 0 && column < kHopColumnCount ? kHopColumns[column].title : nullptr;
}

void ClearHopRows(CHopTable& table) {
    table.DeleteAllItems();
}

void InsertHopRow(CHopTable& table, const HOPROW& row) {
    // DWORD is 32 bits on every system, so it goes through unsigned long to match "%lu".
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(row.dwHop));
    const int item = table.InsertItem(0, text, 0);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(row.dwMin));
    table.SetItemText(item, 1, text);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(row.dwAvg));
    table.SetItemText(item, 2, text);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(row.dwMax));
    table.SetItemText(item, 3, text);
    table.SetItemText(item, 4, row.szHostName);
    table.SetItemText(item, 5, row.szAddress);
}
