// SPDX-License-Identifier: MIT
#include "app/qt/hoplistaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QWindow>
#include <map>

namespace {

// The property that marks a list as a hop table for the factory below, and the one that names
// a window's menu.
constexpr char kHopListProperty[] = "lumivaneHopList";
constexpr char kWindowMenuProperty[] = "lumivaneWindowMenu";

// A window whose open menu is its last child.
class CWindowWithMenuAccessible : public QAccessibleWidget {
public:
    CWindowWithMenuAccessible(QWidget* window, QMenu* menu)
        : QAccessibleWidget(window, QAccessible::Dialog), m_pMenu(menu) {}

    int childCount() const override {
        return QAccessibleWidget::childCount() + (MenuOpen() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index == own && MenuOpen()) {
            return QAccessible::queryAccessibleInterface(m_pMenu.data());
        }
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && MenuOpen() && child->object() == m_pMenu.data()) {
            return QAccessibleWidget::childCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    bool MenuOpen() const { return m_pMenu && m_pMenu->isVisible(); }

    QPointer<QMenu> m_pMenu;
};

class CHopListAccessible;

// One cell of the table, or (row -1) one column header. It reads the widget each time, so a
// sort, which changes the rows' texts in place, needs no new object.
class CHopCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CHopCellAccessible(QTreeWidget* list, int row, int column)
        : m_pList(list), m_nRow(row), m_nColumn(column) {}

    bool isValid() const override {
        return m_pList && m_nColumn < m_pList->columnCount() &&
               m_nRow < m_pList->topLevelItemCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_pList ? m_pList->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return m_pList ? QAccessible::queryAccessibleInterface(m_pList.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return QString();
        }
        if (m_nRow < 0) {
            return m_pList->headerItem()->text(m_nColumn);
        }
        return m_pList->topLevelItem(m_nRow)->text(m_nColumn);
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return QRect();
        }
        QHeaderView* header = m_pList->header();
        if (m_nRow < 0) {
            QRect section(header->sectionViewportPosition(m_nColumn), 0,
                          header->sectionSize(m_nColumn), header->height());
            return QRect(header->mapToGlobal(section.topLeft()), section.size());
        }
        QRect place = m_pList->visualItemRect(m_pList->topLevelItem(m_nRow));
        place.setLeft(header->sectionViewportPosition(m_nColumn));
        place.setWidth(header->sectionSize(m_nColumn));
        return QRect(m_pList->viewport()->mapToGlobal(place.topLeft()), place.size());
    }

    QAccessible::Role role() const override {
        return m_nRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (m_nRow >= 0) {
            state.selectable = true;
            state.multiSelectable =
                m_pList->selectionMode() == QAbstractItemView::ExtendedSelection;
            state.selected = isSelected();
            state.focusable = true;
            state.focused = m_pList->hasFocus() && m_pList->currentItem() == Item();
        }
        const QRect place = rect();
        state.invisible = !m_pList->isVisible();
        state.offscreen = !m_pList->viewport()->rect().intersects(QRect(
                              m_pList->viewport()->mapFromGlobal(place.topLeft()), place.size())) &&
                          m_nRow >= 0;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        return nullptr;
    }

    bool isSelected() const override {
        QTreeWidgetItem* item = Item();
        return item != nullptr && item->isSelected();
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_nColumn; }
    int rowIndex() const override { return m_nRow; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QTreeWidgetItem* Item() const {
        return isValid() && m_nRow >= 0 ? m_pList->topLevelItem(m_nRow) : nullptr;
    }

    QPointer<QTreeWidget> m_pList;
    int m_nRow;
    int m_nColumn;
};

// The table: its children are the column headers, then the cells row by row.
class CHopListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CHopListAccessible(QTreeWidget* list) : QAccessibleWidget(list, QAccessible::Table) {}
    ~CHopListAccessible() override { ForgetCells(); }

    QTreeWidget* List() const { return static_cast<QTreeWidget*>(widget()); }

    int childCount() const override {
        return (List()->topLevelItemCount() + 1) * List()->columnCount();
    }
    QAccessibleInterface* child(int index) const override {
        const int columns = List()->columnCount();
        if (index < 0 || index >= childCount() || columns == 0) {
            return nullptr;
        }
        auto known = m_cells.find(index);
        if (known != m_cells.end()) {
            return QAccessible::accessibleInterface(known->second);
        }
        auto* cell = new CHopCellAccessible(List(), index / columns - 1, index % columns);
        QAccessible::Id id = QAccessible::registerAccessibleInterface(cell);
        m_cells[index] = id;
        return cell;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_cells) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QPoint point = List()->viewport()->mapFromGlobal(QPoint(x, y));
        QModelIndex index = List()->indexAt(point);
        if (!index.isValid()) {
            return nullptr;
        }
        return cellAt(index.row(), index.column());
    }
    QAccessibleInterface* focusChild() const override {
        QTreeWidgetItem* current = List()->currentItem();
        if (current == nullptr) {
            return nullptr;
        }
        return cellAt(List()->indexOfTopLevelItem(current), List()->currentColumn());
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
            return nullptr;
        }
        return child((row + 1) * columnCount() + column);
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column) {
                cells.append(cellAt(row, column));
            }
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        return column >= 0 && column < columnCount() ? List()->headerItem()->text(column)
                                                     : QString();
    }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return List()->columnCount(); }
    int rowCount() const override { return List()->topLevelItemCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (int row = 0; row < rowCount(); ++row) {
            if (List()->topLevelItem(row)->isSelected()) {
                rows.append(row);
            }
        }
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return row >= 0 && row < rowCount() && List()->topLevelItem(row)->isSelected();
    }
    bool selectRow(int row) override { return SetRowSelected(row, true); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return SetRowSelected(row, false); }
    bool unselectColumn(int) override { return false; }

    // Rows inserted, removed or all cleared (a run's start): every cell may now stand for
    // another row, so all are freed and made again when a client asks. A change of texts in
    // place (a sort) keeps them.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
            ForgetCells();
        }
    }

private:
    bool SetRowSelected(int row, bool selected) {
        if (row < 0 || row >= rowCount()) {
            return false;
        }
        List()->topLevelItem(row)->setSelected(selected);
        return true;
    }

    void ForgetCells() {
        for (const auto& [index, id] : m_cells) {
            QAccessible::deleteAccessibleInterface(id);
        }
        m_cells.clear();
    }

    // The cells made so far, by child index; the registry owns them.
    mutable std::map<int, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface*> CHopCellAccessible::columnHeaderCells() const {
    QAccessibleInterface* table = parent();
    if (table == nullptr || !isValid()) {
        return {};
    }
    return {table->child(m_nColumn)};
}

// The factory sees each class of an object's hierarchy in turn, the most derived first, and
// answers for the class that the marked widgets are built from.
QAccessibleInterface* ProgramFactory(const QString& className, QObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    if (className == QLatin1String("QTreeWidget") && object->property(kHopListProperty).toBool()) {
        return new CHopListAccessible(static_cast<QTreeWidget*>(object));
    }
    if (className == QLatin1String("QDialog")) {
        if (QMenu* menu =
                qobject_cast<QMenu*>(object->property(kWindowMenuProperty).value<QObject*>())) {
            return new CWindowWithMenuAccessible(static_cast<QWidget*>(object), menu);
        }
    }
    return nullptr;
}

void InstallProgramFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(ProgramFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void MakeHopListAccessible(QTreeWidget* list) {
    InstallProgramFactory();
    list->setProperty(kHopListProperty, true);
}

void MakeMenuAccessibleWithin(QWidget* window, QMenu* menu) {
    InstallProgramFactory();
    window->setProperty(kWindowMenuProperty, QVariant::fromValue<QObject*>(menu));
}
