// SPDX-License-Identifier: MIT
#include "app/qt/dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/qt/keytable.h"
#include "app/qt/qtresources.h"
#include "res/resources.h"
#include "res/windefs.h"

namespace {

// The text a static control shows without SS_NOPREFIX: Windows underlines the character after
// an "&" and shows "&&" as one "&". A label without a buddy has no use for the mnemonic, so
// only the marks go.
QString WithoutPrefixMarks(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text[i]);
    }
    return shown;
}

bool Has(DWORD style, int64_t bits) {
    return (style & static_cast<DWORD>(bits)) == static_cast<DWORD>(bits);
}

}  // namespace

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent) {
    const RCSCRIPT& script = GetResourceScript();
    auto found = script.dialogs.find(templateId);
    if (found != script.dialogs.end()) {
        m_bCreated = Create(found->second);
    }
}

CDialog::~CDialog() = default;

BOOL CDialog::Create(const RCDIALOG& dialog) {
    const DWORD style = dialog.dwStyle;
    // A window of its own on the task bar, or a dialog that belongs to its parent.
    Qt::WindowFlags flags = Has(dialog.dwExStyle, WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (Has(style, WS_CAPTION)) {
        flags |= Qt::WindowTitleHint;
    }
    if (Has(style, WS_SYSMENU)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (Has(style, WS_MINIMIZEBOX)) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if (Has(style, WS_MAXIMIZEBOX)) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    if (!Has(style, WS_THICKFRAME)) {
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    }
    setWindowFlags(flags);
    setWindowTitle(QString::fromStdString(dialog.szCaption));
    if (!dialog.szFontName.empty()) {
        setFont(GetDialogFont(dialog.szFontName, dialog.nPointSize));
    }
    m_baseUnits = GetDialogBaseUnits(font());

    // The template's size is the client area's, as the Windows dialog manager takes it.
    QRect frame = MapDialogRect(m_baseUnits, dialog.x, dialog.y, dialog.cx, dialog.cy);
    if (Has(style, WS_THICKFRAME)) {
        resize(frame.size());
    } else {
        setFixedSize(frame.size());
    }
    // A template that is visible from its creation opens where it says; any other is placed
    // by the platform, which centres a dialog over its parent.
    if (Has(style, WS_VISIBLE)) {
        move(frame.topLeft());
    }

    QWidget* previousTabStop = nullptr;
    for (const RCCONTROL& control : dialog.controls) {
        QWidget* widget = CreateControl(control);
        if (widget == nullptr) {
            return FALSE;
        }
        m_controls.emplace(control.nId, widget);
        if (Has(control.dwStyle, WS_DISABLED)) {
            widget->setEnabled(false);
        }
        if (!Has(control.dwStyle, WS_VISIBLE)) {
            widget->hide();
        }
        if (Has(control.dwStyle, WS_TABSTOP)) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        } else if (widget->focusPolicy() != Qt::NoFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
    }
    return TRUE;
}

QWidget* CDialog::CreateControl(const RCCONTROL& control) {
    const DWORD style = control.dwStyle;
    QRect place = MapDialogRect(m_baseUnits, control.x, control.y, control.cx, control.cy);
    QWidget* widget = nullptr;
    const QString text = QString::fromStdString(control.szText);
    if (control.szClass == "EDIT") {
        QLineEdit* edit = new QLineEdit(this);
        edit->setFrame(Has(style, WS_BORDER));
        widget = edit;
    } else if (control.szClass == "BUTTON") {
        DWORD kind = style & static_cast<DWORD>(BS_TYPEMASK);
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON) {
            return nullptr;
        }
        QPushButton* button = new QPushButton(text, this);
        // Only the default push button answers Enter; Qt's auto-default would otherwise let
        // Enter press whichever push button has the focus.
        button->setAutoDefault(kind == BS_DEFPUSHBUTTON);
        button->setDefault(kind == BS_DEFPUSHBUTTON);
        const int id = control.nId;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        widget = button;
    } else if (control.szClass == "STATIC") {
        QLabel* label = new QLabel(this);
        label->setFocusPolicy(Qt::NoFocus);
        DWORD kind = style & static_cast<DWORD>(SS_TYPEMASK);
        if (kind == SS_ICON) {
            // An icon control takes the size of the icon, whatever the template says.
            QIcon icon = LoadResourceIcon(control.nIconId);
            QPixmap pixmap = icon.pixmap(QSize(32, 32));
            label->setPixmap(pixmap);
            place.setSize(pixmap.isNull() ? QSize(32, 32)
                                          : pixmap.deviceIndependentSize().toSize());
        } else if (kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) {
            label->setTextFormat(Qt::PlainText);
            label->setText(Has(style, SS_NOPREFIX) ? text : WithoutPrefixMarks(text));
            Qt::Alignment horizontal = kind == SS_LEFT     ? Qt::AlignLeft
                                       : kind == SS_CENTER ? Qt::AlignHCenter
                                                           : Qt::AlignRight;
            label->setAlignment(horizontal | Qt::AlignTop);
            // The substitute of the Japanese system font sets Latin text a little wider than
            // the system font does, by more than the dialog units make up for, so a text that
            // fits on Windows can lack a pixel or two here. Such a text is given the width it
            // needs instead of being cut; on Windows it shows whole.
            int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (kind == SS_LEFT && needed > place.width()) {
                place.setWidth(needed);
            }
        } else {
            return nullptr;
        }
        widget = label;
    } else if (control.szClass == "SysListView32") {
        // Only the report view, the one this program uses, is built.
        if ((style & static_cast<DWORD>(LVS_TYPEMASK)) != LVS_REPORT) {
            return nullptr;
        }
        QTreeWidget* list = new QTreeWidget(this);
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        list->setAllColumnsShowFocus(true);
        list->setSortingEnabled(false);
        list->setSelectionMode(Has(style, LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
        list->setColumnCount(0);
        list->setFrameShape(Has(style, WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        QHeaderView* header = list->header();
        header->setSectionsClickable(!Has(style, LVS_NOSORTHEADER));
        header->setSectionsMovable(false);
        header->setStretchLastSection(false);
        header->setSortIndicatorShown(false);
        header->setHighlightSections(false);
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setVisible(!Has(style, LVS_NOCOLUMNHEADER));
        widget = list;
    } else {
        return nullptr;
    }
    widget->setGeometry(place);
    widget->setProperty("controlId", control.nId);
    return widget;
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

BOOL CDialog::LoadKeyTable(int id) {
    const RCSCRIPT& script = GetResourceScript();
    auto found = script.accelerators.find(id);
    if (found == script.accelerators.end()) {
        return FALSE;
    }
    m_pKeyTable = std::make_unique<CKeyTable>(this, found->second,
                                              [this](int command) { OnCommand(command); });
    return TRUE;
}

void CDialog::OnCommand(int id) {
    if (id == IDOK) {
        accept();
    } else if (id == IDCANCEL) {
        reject();
    }
}
