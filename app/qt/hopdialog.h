// SPDX-License-Identifier: MIT
// The main window: the host field, the Start and Close buttons and the hop table, and the run
// that traces the route to the host on a worker thread of its own while rows arrive at the top
// of the table.
//
// The run and what the window's commands do are the shared ones (app/run/hoprun.h,
// app/run/mainwindow.h); this window gives them the Qt controls, Qt's way of carrying out the
// worker's requests on the window's thread (a queued call, app/qt/windowlink.h), the version
// box, the system menu's Close item and Qt's clipboard, and hands them its buttons' and key
// table's commands, its system menu's commands, header clicks and the hop table's copy keys.
//
// Thread-safety: the window's thread only. The run's worker reaches the window through its
// run's CTraceRun, which stays valid after the window has gone.
#pragma once

#include <QIcon>
#include <QPointer>
#include <memory>
#include <string>

#include "app/qt/dialog.h"
#include "app/qt/qthoptable.h"
#include "app/run/mainwindow.h"

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

class CHopDialog : public CDialog, public CHopMainWindow {
    Q_OBJECT

public:
    // Builds the window from its template and initialises it: the version item in its system
    // menu, its icons, the hop table's columns and the sort state (no column sorted yet), and
    // the hop table's copy keys and accessible interface. The template is built into the
    // program and tested, so a window that lacks one of its controls is a broken build: the
    // program ends at once with a message.
    CHopDialog();
    // Cancels a run in progress: its worker never touches the window again and ends on its own.
    ~CHopDialog() override;

    // OnStart, SetBusy and AddRow are the shared run's (CHopRun); what commands, system
    // commands, header clicks and the copy keys do is the shared main window's
    // (CHopMainWindow).

    // Closes the window as the Escape key does, with any version box open over it; for end
    // requests from outside (SIGINT, SIGTERM).
    void EndFromOutside();

    // The window's own system menu: Close, a separator and the version item. Linux desktops
    // keep the title bar's window menu to themselves (most take Alt+Space too), so this one
    // opens on a right click anywhere in the window but on a row of the table or in the host
    // field (which has its own edit menu), on the Menu key and Shift+F10, and on Alt+Space
    // where the desktop leaves it to the program.
    QMenu* GetSystemMenu() const { return m_pSystemMenu; }

    // The controls as the run needs them. The host text is UTF-8.
    std::string GetHostText() override;
    CQtHopTable& GetHopTable() override { return *m_pTable; }
    BOOL IsControlEnabled(int id) override;
    void EnableControl(int id, BOOL bEnable) override;
    // Also tells the window manager whether the window may be closed, so that the title bar's
    // close box is greyed while a run is busy, as greying the Close item greys it on Windows.
    void EnableCloseItem(BOOL bEnable) override;

    // What the shared handlers need of the window.
    void ShowVersionBox() override;
    BOOL IsCloseItemEnabled() override;
    // The clipboard's text, as UTF-8 is the program's text here.
    BOOL PutTextOnClipboard(const std::string& text) override;
    const char* GetClipboardLineEnd() const override { return "\n"; }

    QIcon m_hIcon;  // The window's icon, with its big (32 x 32) and small (16 x 16) image.

protected:
    void OnCommand(int id) override;
    // Closing begins here, for every way of closing: from now on the run's requests are
    // cancelled.
    void done(int result) override;
    // The close box and the desktop's close request: refused while busy, when the system
    // menu's Close item is greyed, as they are on Windows.
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The host field's context menu from the keyboard: see contextMenuEvent.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Painting the minimised window's icon and answering the drag-icon query are the Windows
    // window manager's requests; on Linux the desktop draws minimised windows itself, from the
    // window icon, so the window has no handlers for them.

    // Opens the system menu at a place on the screen.
    void PopupSystemMenu(const QPoint& place);
    // An item of the system menu chosen: the shared handling of its command (OnSystemCommand),
    // then the platform's default, which for Close closes the window.
    void OnSystemMenuItem(UINT command);

    // The control with that id, of the type the template gives it.
    template <typename T>
    T* Control(int id) const;
    QWidget* BusyControl(int id) const;

    // The controls, as the template built them (the window's children).
    QLineEdit* m_pHostField;
    QPushButton* m_pStartButton;
    QPushButton* m_pCloseButton;
    QTreeWidget* m_pList;
    std::unique_ptr<CQtHopTable> m_pTable;
    QMenu* m_pSystemMenu;
    QAction* m_pCloseItem;
    QPointer<CDialog> m_pVersionBox;
    // The control that had the focus when the busy state began; it gets it back when it is
    // enabled again, so that after a run the user can type on at once.
    QPointer<QWidget> m_pFocusBeforeRun;
};
