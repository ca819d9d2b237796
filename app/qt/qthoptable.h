// SPDX-License-Identifier: MIT
// The hop table's operations (table/hoptable.h) on the main window's list control, a Qt tree
// widget shown as a flat, multi-column list.
//
// A row's item data and image index live in the item's roles; of its state bits, the selected
// and focused marks are the widget's own selection and current item, so that they move with
// the row when a sort swaps rows, and the other bits under 0xFF0C are kept with the item.
//
// A pure adapter: the list's copy keys and its accessible interface are the main window's
// (app/qt/hopdialog.h).
//
// Thread-safety: the window's thread only, like the widget.
#pragma once

#include <string>

#include "table/hoptable.h"

class QTreeWidget;
class QTreeWidgetItem;

class CQtHopTable : public CHopTable {
public:
    // REQUIRES: `list` outlives this object.
    explicit CQtHopTable(QTreeWidget* list) : m_pList(list) {}
    virtual ~CQtHopTable() = default;

    int InsertColumn(int column, const char* title, int format, int width) override;
    int InsertItem(int item, const char* text, int image) override;
    BOOL SetItemText(int item, int subItem, const char* text) override;
    std::string GetItemText(int item, int subItem) const override;
    BOOL GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                           UINT* state) const override;
    BOOL SetItemAttributes(int item, UINT stateMask, int image, LPARAM data, UINT state) override;
    int GetItemCount() const override;
    int GetColumnCount() const override;
    BOOL DeleteAllItems() override;

    QTreeWidget* GetList() const { return m_pList; }

private:
    QTreeWidgetItem* Item(int item) const;
    int CellCount() const;

    QTreeWidget* m_pList;
};
