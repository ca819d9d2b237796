// SPDX-License-Identifier: MIT
#include "app/qt/qthoptable.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>

namespace {

// The roles in which an item keeps what a list-view item has besides its texts.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kStateRole = Qt::UserRole + 3;

// The state bits that the widget itself holds; every other bit is stored with the item.
constexpr UINT kWidgetState = LVIS_SELECTED | LVIS_FOCUSED;

}  // namespace

QTreeWidgetItem* CQtHopTable::Item(int item) const {
    if (item < 0 || item >= m_pList->topLevelItemCount()) {
        return nullptr;
    }
    return m_pList->topLevelItem(item);
}

// Before the first column is inserted, a row still has its first cell, as a list view's does.
int CQtHopTable::CellCount() const {
    return m_pList->columnCount() > 0 ? m_pList->columnCount() : 1;
}

int CQtHopTable::InsertColumn(int column, const char* title, int format, int width) {
    const int count = m_pList->columnCount();
    if (column < 0 || title == nullptr) {
        return -1;
    }
    if (column > count) {
        column = count;
    }
    // Existing cells and titles move one column to the right, as a list view's do.
    m_pList->setColumnCount(count + 1);
    QTreeWidgetItem* header = m_pList->headerItem();
    for (int c = count; c > column; --c) {
        header->setText(c, header->text(c - 1));
        m_pList->header()->resizeSection(c, m_pList->header()->sectionSize(c - 1));
        for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_pList->topLevelItem(i);
            item->setText(c, item->text(c - 1));
        }
    }
    // The first column takes over the rows' first cells; any later one starts empty.
    for (int i = 0; count > 0 && i < m_pList->topLevelItemCount(); ++i) {
        m_pList->topLevelItem(i)->setText(column, QString());
    }
    header->setText(column, QString::fromUtf8(title));
    Qt::Alignment alignment = format == LVCFMT_LEFT ? Qt::AlignLeft : Qt::AlignRight;
    header->setTextAlignment(column, alignment | Qt::AlignVCenter);
    m_pList->header()->resizeSection(column, width);
    return column;
}

int CQtHopTable::InsertItem(int item, const char* text, int image) {
    if (item < 0 || text == nullptr) {
        return -1;
    }
    const int count = m_pList->topLevelItemCount();
    if (item > count) {
        item = count;
    }
    QTreeWidgetItem* row = new QTreeWidgetItem();
    row->setText(0, QString::fromUtf8(text));
    row->setData(0, kImageRole, image);
    row->setData(0, kDataRole, QVariant::fromValue<qlonglong>(0));
    row->setData(0, kStateRole, 0u);
    m_pList->insertTopLevelItem(item, row);
    return item;
}

BOOL CQtHopTable::SetItemText(int item, int subItem, const char* text) {
    QTreeWidgetItem* row = Item(item);
    if (row == nullptr || text == nullptr || subItem < 0 || subItem >= CellCount()) {
        return FALSE;
    }
    row->setText(subItem, QString::fromUtf8(text));
    return TRUE;
}

std::string CQtHopTable::GetItemText(int item, int subItem) const {
    QTreeWidgetItem* row = Item(item);
    if (row == nullptr || subItem < 0 || subItem >= CellCount()) {
        return std::string();
    }
    return row->text(subItem).toStdString();
}

BOOL CQtHopTable::GetItemAttributes(int item, UINT stateMask, int* image, LPARAM* data,
                                    UINT* state) const {
    QTreeWidgetItem* row = Item(item);
    if (row == nullptr) {
        return FALSE;
    }
    UINT bits = row->data(0, kStateRole).toUInt() & ~kWidgetState;
    if (row->isSelected()) {
        bits |= LVIS_SELECTED;
    }
    if (m_pList->currentItem() == row) {
        bits |= LVIS_FOCUSED;
    }
    *image = row->data(0, kImageRole).toInt();
    *data = static_cast<LPARAM>(row->data(0, kDataRole).toLongLong());
    *state = bits & stateMask;
    return TRUE;
}

BOOL CQtHopTable::SetItemAttributes(int item, UINT stateMask, int image, LPARAM data, UINT state) {
    QTreeWidgetItem* row = Item(item);
    if (row == nullptr) {
        return FALSE;
    }
    row->setData(0, kImageRole, image);
    row->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    UINT stored = row->data(0, kStateRole).toUInt();
    UINT kept = stateMask & ~kWidgetState;
    row->setData(0, kStateRole, (stored & ~kept) | (state & kept));
    if (stateMask & LVIS_SELECTED) {
        row->setSelected((state & LVIS_SELECTED) != 0);
    }
    if (stateMask & LVIS_FOCUSED) {
        QItemSelectionModel* selection = m_pList->selectionModel();
        QModelIndex index = m_pList->model()->index(item, 0);
        if (state & LVIS_FOCUSED) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else if (selection->currentIndex().row() == item && m_pList->currentItem() == row) {
            selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
    return TRUE;
}

int CQtHopTable::GetItemCount() const {
    return m_pList->topLevelItemCount();
}

int CQtHopTable::GetColumnCount() const {
    return m_pList->header()->count();
}

BOOL CQtHopTable::DeleteAllItems() {
    m_pList->clear();
    return TRUE;
}
