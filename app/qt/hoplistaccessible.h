// SPDX-License-Identifier: MIT
// What screen readers see of the hop table: a table (not Qt's tree) of column headers and
// cells, with the cells' texts, selection and places, reached through AT-SPI.
//
// Qt's own interface for tree widgets makes a new accessible object for a cell every time a
// client asks for one and never frees it, so a screen reader that reads the table again and
// again made the program grow without bound (about 35 kB a trace). This interface keeps one
// object per cell while the rows stay as they are, and frees them all when rows come or go,
// so that it never holds more than the table's cells.
//
// Thread-safety: the window's thread, like the widget.
#pragma once

class QMenu;
class QTreeWidget;
class QWidget;

// Makes `list` reach accessibility clients through the hop table's interface. Call it once per
// list, before the list is shown.
void MakeHopListAccessible(QTreeWidget* list);

// Makes `menu`, while it is open, the last child of `window` in the accessibility tree, with
// its items below it. Qt leaves popup menus out of the tree, so a screen reader could reach
// the window's own menu only blind, by its mnemonics. Call it before the window is shown.
// REQUIRES: `menu` is a child of `window`.
void MakeMenuAccessibleWithin(QWidget* window, QMenu* menu);
