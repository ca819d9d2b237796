#include "table/hoptable.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/sockets.h"

BOOL g_bResolveNames = FALSE;

namespace {

struct HOPCOLUMN {
    const char* title;
    int width;
};

// The columns in display order; all are left-aligned.
constexpr HOPCOLUMN kHopColumns[] = {
    {"番号", 40}, {"最低", 40}, {"平均", 40}, {"最高", 40}, {"ホスト名", 200}, {"IPアドレス", 90},
};

// Room for any name the name services give: a DNS name has at most 255 characters, and a name
// from the hosts file that is longer is cut by the row's field, not by the lookup.
constexpr size_t kLookupNameSize = 1025;

}  // namespace

BOOL CHopReporter::OnProbe(DWORD, PROBEINFO*) {
    return TRUE;
}

BOOL CHopReporter::OnHop(DWORD hopNumber, HOPINFO* hop) {
    HOPROW row;
    std::memset(&row, 0, sizeof row);
    if (hop->dwStatus != 0) {
        return TRUE;
    }
    char name[kLookupNameSize];
    BOOL named = FALSE;
    if (g_bResolveNames) {
        named = LookupName(hop->dwAddress, name, sizeof name);
    }
    row.dwHop = hopNumber;
    row.dwMin = hop->dwMin;
    row.dwAvg = hop->dwAvg;
    row.dwMax = hop->dwMax;
    // The address is in network byte order, so its bytes in memory are the octets in order.
    unsigned char octets[4];
    std::memcpy(octets, &hop->dwAddress, sizeof octets);
    std::snprintf(row.szAddress, sizeof row.szAddress, "%d.%d.%d.%d", octets[0], octets[1],
                  octets[2], octets[3]);
    if (named) {
        platform::CopyTextCut(row.szHostName, sizeof row.szHostName, name);
    }
    m_pWindow->AddRow(row);
    return TRUE;
}

BOOL CHopReporter::LookupName(DWORD address, char* name, size_t size) {
    return platform::LookupHostName(address, name, size);
}

void SetupHopColumns(CHopTable& table) {
    int column = 0;
    for (const HOPCOLUMN& c : kHopColumns) {
        table.InsertColumn(column++, c.title, LVCFMT_LEFT, c.width);
    }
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
