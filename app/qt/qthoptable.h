// The hop table's operations (table/hoptable.h) on the main window's list control, a Qt tree
// widget shown as a flat, multi-column list.
//
// A row's item data and image index live in the item's roles; of its state bits, the selected
// and focused marks are the widget's own selection and current item, so that they move with
// the row when a sort swaps rows, and the other bits under 0xFF0C are kept with the item.
//
// Ctrl+C and Ctrl+Insert in the list put its rows on the clipboard as text (table/hopcopy.h),
// with the run they came from on the first line.
//
// Thread-safety: the window's thread only, like the widget.
#pragma once

#include <string>

#include "table/hopcopy.h"
#include "table/hoptable.h"

class QTreeWidget;
class QTreeWidgetItem;

class CQtHopTable : public CHopTable {
public:
    // Gives the list its copy keys, its accessible name and the hop table's accessible
    // interface (app/qt/hoplistaccessible.h).
    // REQUIRES: `list` outlives this object.
    explicit CQtHopTable(QTreeWidget* list);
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

    // The run the rows come from, which the first line of copied text describes; no run while
    // null, as at first.
    // REQUIRES: `run` stays valid while it is set.
    void SetRunInfo(const HOPRUNINFO* run) { m_pRun = run; }

    // Puts the selected rows, or every row when none is selected, on the clipboard as text:
    // what the copy keys do.
    void CopyRows();

private:
    QTreeWidgetItem* Item(int item) const;
    int CellCount() const;

    QTreeWidget* m_pList;
    const HOPRUNINFO* m_pRun = nullptr;  // Not owned.
};
