// SPDX-License-Identifier: MIT
#include "table/hopsort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

// The state bits that move with a row: cut, drop-highlighted, focused and selected marks, the
// overlay image index and the state image index.
constexpr UINT kRowStateMask = LVIS_CUT | LVIS_DROPHILITED | LVIS_FOCUSED | LVIS_SELECTED |
                               LVIS_OVERLAYMASK | LVIS_STATEIMAGEMASK;
static_assert(kRowStateMask == 0xFF0Fu);

struct TextKey {
    using Value = std::string;
    static Value Read(const CHopTable& table, int item, int column) {
        return table.GetItemText(item, column);
    }
    static int Compare(const Value& a, const Value& b) {
        return CompareCellText(a.c_str(), b.c_str());
    }
};

struct NumberKey {
    using Value = int64_t;
    static Value Read(const CHopTable& table, int item, int column) {
        return CellNumber(table.GetItemText(item, column));
    }
    static int Compare(Value a, Value b) { return a < b ? -1 : (a > b ? 1 : 0); }
};

struct ROWATTRIBUTES {
    int image = 0;
    LPARAM data = 0;
    UINT state = 0;
};

// Exchanges the contents of rows a and b: every cell text, the image index, the item data and
// the state under kRowStateMask, so that a row's selection and focus travel with it. The column
// count is read anew for every exchange, so that it always covers every cell the table has.
void SwapRows(CHopTable& table, int a, int b) {
    const int columns = table.GetColumnCount();
    std::vector<std::string> saved;
    saved.reserve(static_cast<size_t>(std::max(columns, 0)));
    for (int column = 0; column < columns; ++column) {
        saved.push_back(table.GetItemText(a, column));
    }
    ROWATTRIBUTES fromA;
    ROWATTRIBUTES fromB;
    table.GetItemAttributes(a, kRowStateMask, &fromA.image, &fromA.data, &fromA.state);
    table.GetItemAttributes(b, kRowStateMask, &fromB.image, &fromB.data, &fromB.state);
    for (int column = 0; column < columns; ++column) {
        table.SetItemText(a, column, table.GetItemText(b, column).c_str());
    }
    table.SetItemAttributes(a, kRowStateMask, fromB.image, fromB.data, fromB.state);
    for (int column = 0; column < columns; ++column) {
        table.SetItemText(b, column, saved[static_cast<size_t>(column)].c_str());
    }
    table.SetItemAttributes(b, kRowStateMask, fromA.image, fromA.data, fromA.state);
}

// The quicksort both orders share. Every comparison reads its keys from the table again, and
// the pivot is a value: the row it came from may move while this call partitions. The scans are
// bounded by the call's own range, which also keeps them inside the table.
template <typename Key>
BOOL SortRows(CHopTable& table, int column, BOOL ascending, int low, int high) {
    if (column >= table.GetColumnCount()) {
        return FALSE;
    }
    if (high == -1) {
        high = table.GetItemCount() - 1;
    }
    int lo = low;
    int hi = high;
    if (hi <= lo) {
        return FALSE;
    }
    const typename Key::Value pivot =
        Key::Read(table, static_cast<int>((int64_t{lo} + hi) / 2), column);
    // Whether a key belongs before, respectively after, the pivot in the chosen direction.
    auto before = [&](const typename Key::Value& key) {
        const int order = Key::Compare(key, pivot);
        return ascending ? order < 0 : order > 0;
    };
    auto after = [&](const typename Key::Value& key) {
        const int order = Key::Compare(key, pivot);
        return ascending ? order > 0 : order < 0;
    };
    while (lo <= hi) {
        while (lo < high && before(Key::Read(table, lo, column))) {
            ++lo;
        }
        while (hi > low && after(Key::Read(table, hi, column))) {
            --hi;
        }
        if (lo <= hi) {
            // Equal keys stay where they are, so a sorted table is left untouched.
            if (Key::Compare(Key::Read(table, lo, column), Key::Read(table, hi, column)) != 0) {
                SwapRows(table, lo, hi);
            }
            ++lo;
            --hi;
        }
    }
    if (low < hi) {
        SortRows<Key>(table, column, ascending, low, hi);
    }
    if (lo < high) {
        SortRows<Key>(table, column, ascending, lo, high);
    }
    return TRUE;
}

// Reads one character of multibyte text and advances past it; 0 at the end of the text, where
// it stays.
unsigned NextCharacter(const unsigned char*& text, BOOL (*isLeadByte)(BYTE)) {
    const unsigned char first = text[0];
    if (first == 0) {
        return 0;
    }
    if (isLeadByte(first)) {
        // A lead byte with nothing after it is not a character: the text ends here.
        if (text[1] == 0) {
            return 0;
        }
        const unsigned value = first * 256u + text[1];
        text += 2;
        return value;
    }
    ++text;
    return first;
}

}  // namespace

void CHopSortState::OnHeaderClick(CHopTable& table, int column) {
    m_bSortAscending = column == m_nSortColumn ? !m_bSortAscending : TRUE;
    m_nSortColumn = column;
    SortByColumn(table, column, m_bSortAscending, 0, -1);
}

BOOL SortByColumn(CHopTable& table, int column, BOOL ascending, int low, int high) {
    if (column >= 0 && column < kHopColumnCount && kHopColumns[column].nOrder == HOPORDER_TEXT) {
        return SortByText(table, column, ascending, low, high);
    }
    return SortByNumber(table, column, ascending, low, high);
}

BOOL SortByText(CHopTable& table, int column, BOOL ascending, int low, int high) {
    return SortRows<TextKey>(table, column, ascending, low, high);
}

BOOL SortByNumber(CHopTable& table, int column, BOOL ascending, int low, int high) {
    return SortRows<NumberKey>(table, column, ascending, low, high);
}

int64_t CellNumber(std::string text) {
    std::erase(text, ',');
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // Unsigned arithmetic wraps modulo 2^64 as the order requires, where signed overflow would
    // be undefined; the conversion back to signed is modular as well.
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (negative) {
        value = 0 - value;
    }
    return static_cast<int64_t>(value);
}

int CompareMultiByteText(const char* a, const char* b, BOOL (*isLeadByte)(BYTE)) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        const unsigned x = NextCharacter(p, isLeadByte);
        const unsigned y = NextCharacter(q, isLeadByte);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        if (x == 0) {
            return 0;
        }
    }
}

int CompareCellText(const char* a, const char* b) {
    return CompareMultiByteText(a, b, platform::IsAnsiLeadByte);
}
