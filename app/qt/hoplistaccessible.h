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

class QTreeWidget;

// Makes `list` reach accessibility clients through the hop table's interface. Call it once per
// list, before the list is shown.
void MakeHopListAccessible(QTreeWidget* list);
