// The main window: the host field, the Start and Close buttons and the hop table, and the run
// that traces the route to the host on a worker thread of its own while rows arrive at the top
// of the table.
//
// Thread-safety: every member is for the window's thread, except AddRow and SetBusy, which
// other threads may call while the window exists (each is then one request carried out on the
// window's thread). The run's worker does not call them on the window itself but through the
// run's CHopWindowLink, which stays valid after the window has gone.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <memory>

#include "app/qt/dialog.h"
#include "app/qt/qthoptable.h"
#include "platform/thread.h"
#include "table/hoptable.h"

class QAction;
class QMenu;
class CHopWindowLink;

class CHopDialog : public CDialog, public CHopWindow, public CHopSortState {
    Q_OBJECT

public:
    // Builds the window from its template and initialises it: the version item in its system
    // menu, its icons, the hop table's columns and the sort state (no column sorted yet).
    CHopDialog();
    // Cancels a run in progress: its worker never touches the window again and ends on its own.
    ~CHopDialog() override;

    // Inserts the row at the top of the hop table, whole: one request on the window's thread.
    void AddRow(HOPROW row) override;

    // Starts a run (the Start button and the Enter key): busy state, empty table, worker
    // thread. Does nothing while a run is in progress; when the worker cannot be started, the
    // window returns to idle at once.
    void OnStart();

    // Switches the busy state: disables (or enables) the system menu's Close item, then the host
    // field, the Start button and the Close button, in this order.
    void SetBusy(bool bBusy);

    // A command of the system menu: the version item opens the version box (modal); every other
    // command gets the platform's default, which for Close closes the window unless busy.
    void OnSystemCommand(UINT command);

    // A click on a column header of the hop table sorts by that column.
    void OnHeaderClick(int column);

    // Closes the window as the Escape key does, with any version box open over it; for end
    // requests from outside (SIGINT, SIGTERM).
    void EndFromOutside();

    // The window's own system menu: Close, a separator and the version item. Linux desktops
    // keep the title bar's window menu to themselves, so this one opens on a right click on the
    // window outside its controls and on Alt+Space.
    QMenu* GetSystemMenu() const { return m_pSystemMenu; }

    // The host field's text.
    QString GetHostText() const;

    CQtHopTable& GetHopTable() { return *m_pTable; }

    // The window as other threads reach it; valid also after the window has gone.
    std::shared_ptr<CHopWindowLink> GetWindowLink() const { return m_pLink; }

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

    // The worker's start: the platform's. A test may replace it to see a start that fails.
    virtual BOOL BeginWorker(platform::THREADPROC proc, void* param, platform::HTHREAD* thread);

    // Painting the minimised window's icon and answering the drag-icon query are the Windows
    // window manager's requests; on Linux the desktop draws minimised windows itself, from the
    // window icon, so the window has no handlers for them.

private:
    // Gives the previous run's thread back: joined when it has made its last request,
    // otherwise left to end on its own.
    void ReleaseWorker();

    std::shared_ptr<CHopWindowLink> m_pLink;
    std::unique_ptr<CQtHopTable> m_pTable;
    QMenu* m_pSystemMenu = nullptr;
    QAction* m_pCloseItem = nullptr;
    platform::HTHREAD m_hWorker = nullptr;
    QPointer<CDialog> m_pVersionBox;
};

// The run's worker: reads the host field, traces the route with a reporter that adds a row for
// every answered hop, and returns the window to idle. `param` is a heap-allocated
// std::shared_ptr<CHopWindowLink> (the main window as the worker reaches it), which the worker
// owns and deletes. Returns 0.
UINT TraceThreadProc(void* param);
