// SPDX-License-Identifier: MIT
#include "app/qt/hopdialog.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "app/qt/hoplistaccessible.h"
#include "app/qt/keytable.h"
#include "app/qt/qtresources.h"
#include "app/qt/versiondialog.h"
#include "app/qt/windowlink.h"
#include "res/resource.h"
#include "res/windefs.h"

namespace {

// The program's resources are built into it, so a template that did not build the window is a
// broken build, reported once and at once instead of being tolerated by every control's use.
[[noreturn]] void BrokenTemplate(const char* what) {
    std::fprintf(stderr, "lumivane: the main window's template is broken: %s\n", what);
    std::abort();
}

}  // namespace

template <typename T>
T* CHopDialog::Control(int id) const {
    T* control = qobject_cast<T*>(GetDlgItem(id));
    if (control == nullptr) {
        BrokenTemplate("a control is missing or of the wrong kind");
    }
    return control;
}

CHopDialog::CHopDialog()
    : CDialog(IDD_HOPDIALOG, nullptr),
      CHopMainWindow(std::make_shared<CQtWindowLink>(this)),
      m_hIcon(LoadResourceIcon(IDI_APPICON)) {
    if (!IsCreated()) {
        BrokenTemplate("it does not build");
    }
    m_pHostField = Control<QLineEdit>(IDC_HOSTNAME);
    m_pStartButton = Control<QPushButton>(IDC_START);
    m_pCloseButton = Control<QPushButton>(static_cast<int>(IDCANCEL));
    m_pList = Control<QTreeWidget>(IDC_HOPLIST);
    m_pTable = std::make_unique<CQtHopTable>(m_pList);
    LoadKeyTable(IDA_HOPDIALOG);

    // The system menu, with the version item below a separator when string 101 is there.
    m_pSystemMenu = new QMenu(this);
    m_pSystemMenu->setFont(font());
    m_pCloseItem = m_pSystemMenu->addAction(QStringLiteral("閉じる(&C)\tAlt+F4"));
    m_pCloseItem->setData(static_cast<int>(SC_CLOSE));
    connect(m_pCloseItem, &QAction::triggered, this,
            [this] { OnSystemMenuItem(static_cast<UINT>(SC_CLOSE)); });
    QString versionItem = LoadResourceQString(IDS_VERSION_ITEM);
    if (!versionItem.isEmpty()) {
        m_pSystemMenu->addSeparator();
        QAction* item = m_pSystemMenu->addAction(versionItem);
        item->setData(IDM_VERSION);
        connect(item, &QAction::triggered, this, [this] { OnSystemMenuItem(IDM_VERSION); });
    }
    // The keys that open it, at the window's top-left corner as Windows opens the system menu
    // from the keyboard. Shortcuts come before the controls' own keys, so the Menu key opens
    // it from the host field too.
    for (QKeySequence key : {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::Key_Menu),
                             QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
        QShortcut* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { PopupSystemMenu(mapToGlobal(QPoint(0, 0))); });
    }

    // The hop table's copy keys belong to the list, so they act only while it has the focus,
    // and they come before the list's own copy key, which would copy the current cell alone.
    for (const HOPKEY& key : kCopyRowsKeys) {
        QShortcut* shortcut =
            new QShortcut(KeySequenceOf(key.nVirtualKey, key.fModifiers), m_pList);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { CopyRows(); });
    }

    // Screen readers: the host field has no label on the screen, so it gets the column's title
    // for what it holds, and the table is named by what it holds; the buttons speak their
    // texts, the table is reached through the hop table's own interface
    // (app/qt/hoplistaccessible.h), and the open menu is a child of the window in the
    // accessibility tree (Qt leaves popups out of it).
    MakeHopListAccessible(m_pList);
    m_pList->setAccessibleName(QStringLiteral("ホップ一覧"));
    m_pHostField->setAccessibleName(QStringLiteral("ホスト名"));
    m_pStartButton->setAccessibleName(m_pStartButton->text());
    m_pCloseButton->setAccessibleName(m_pCloseButton->text());
    m_pSystemMenu->setAccessibleName(QStringLiteral("システム メニュー"));
    m_pHostField->installEventFilter(this);
    MakeMenuAccessibleWithin(this, m_pSystemMenu);

    setWindowIcon(m_hIcon);
    InitHopTable();
    connect(m_pList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnHeaderClick(column); });

    // The first control of the tab order takes the focus when the window opens.
    m_pHostField->setFocus();
}

CHopDialog::~CHopDialog() {
    // Before the controls go: a request of the run must never reach them.
    BeginClosing();
}

std::string CHopDialog::GetHostText() {
    return m_pHostField->text().toStdString();
}

QWidget* CHopDialog::BusyControl(int id) const {
    switch (id) {
        case IDC_HOSTNAME:
            return m_pHostField;
        case IDC_START:
            return m_pStartButton;
        default:
            return m_pCloseButton;
    }
}

BOOL CHopDialog::IsControlEnabled(int id) {
    return BusyControl(id)->isEnabled();
}

void CHopDialog::EnableControl(int id, BOOL bEnable) {
    QWidget* control = BusyControl(id);
    control->setEnabled(bEnable);
    if (bEnable && control == m_pFocusBeforeRun) {
        control->setFocus(Qt::OtherFocusReason);
        m_pFocusBeforeRun = nullptr;
    }
}

void CHopDialog::EnableCloseItem(BOOL bEnable) {
    // The busy state greys the Close item first, before any control is disabled: the focus is
    // still where the user left it.
    if (!bEnable) {
        QWidget* focus = focusWidget();
        m_pFocusBeforeRun = focus != nullptr && isAncestorOf(focus) ? focus : nullptr;
    }
    m_pCloseItem->setEnabled(bEnable);
    // The window manager learns it from the native window's flags (on X11 the Motif hints and
    // the allowed actions); the widget's own flags change without a word to the window system,
    // which would hide and re-create the window for new ones.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowCloseButtonHint, bEnable != FALSE);
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle()) {
        window->setFlags(flags);
    }
}

void CHopDialog::OnCommand(int id) {
    if (!HandleCommand(id)) {
        CDialog::OnCommand(id);
    }
}

void CHopDialog::OnSystemMenuItem(UINT command) {
    if (!OnSystemCommand(command) && IsSystemCommand(command, SC_CLOSE)) {
        close();
    }
}

void CHopDialog::ShowVersionBox() {
    CVersionDialog box(this);
    m_pVersionBox = &box;
    box.exec();
}

BOOL CHopDialog::IsCloseItemEnabled() {
    return m_pCloseItem->isEnabled();
}

BOOL CHopDialog::PutTextOnClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return TRUE;
}

void CHopDialog::EndFromOutside() {
    if (m_pVersionBox) {
        m_pVersionBox->reject();
    }
    m_pSystemMenu->close();
    reject();
}

void CHopDialog::done(int result) {
    BeginClosing();
    CDialog::done(result);
}

void CHopDialog::closeEvent(QCloseEvent* event) {
    if (!IsCloseItemEnabled()) {
        event->ignore();
        return;
    }
    CDialog::closeEvent(event);
}

void CHopDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The Menu key opens the system menu through its shortcut; X11 and Wayland also send the
    // focused control a context menu request for it, which must not open a second menu.
    if (event->reason() != QContextMenuEvent::Mouse) {
        event->accept();
        return;
    }
    // A right click that no control took: on the window, a button, the table's header or the
    // table's empty part. A row of the table keeps it, for a menu of the rows one day.
    const QPoint inList = m_pList->viewport()->mapFrom(this, event->pos());
    if (m_pList->viewport()->rect().contains(inList) && m_pList->itemAt(inList) != nullptr) {
        event->ignore();
        return;
    }
    PopupSystemMenu(event->globalPos());
}

bool CHopDialog::eventFilter(QObject* watched, QEvent* event) {
    // The host field would answer the Menu key's request with its own edit menu, in place of
    // the system menu that the key's shortcut opens; its right click keeps that edit menu.
    if (watched == m_pHostField && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
        return true;
    }
    return CDialog::eventFilter(watched, event);
}

void CHopDialog::PopupSystemMenu(const QPoint& place) {
    m_pSystemMenu->popup(place);
}
