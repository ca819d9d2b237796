#include "app/qt/hopdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QThread>
#include <QTreeWidget>
#include <cstring>
#include <new>

#include "app/qt/qtresources.h"
#include "app/qt/versiondialog.h"
#include "app/qt/windowlink.h"
#include "engine/icmptracer.h"
#include "res/resource.h"
#include "res/windefs.h"

namespace {

// The run's reporter: a hop reporter that also cancels the trace once the window has gone, so
// that a run whose window was closed ends at its next probe instead of tracing on for nobody.
class CRunReporter : public CHopReporter {
public:
    explicit CRunReporter(CHopWindowLink* window) : CHopReporter(window), m_pLink(window) {}

    BOOL OnProbe(DWORD probeNumber, PROBEINFO* probe) override {
        return m_pLink->IsOpen() && CHopReporter::OnProbe(probeNumber, probe);
    }

    BOOL OnHop(DWORD hopNumber, HOPINFO* hop) override {
        return m_pLink->IsOpen() && CHopReporter::OnHop(hopNumber, hop);
    }

private:
    CHopWindowLink* m_pLink;
};

}  // namespace

CHopDialog::CHopDialog() : CDialog(IDD_HOPDIALOG, nullptr), m_hIcon(LoadResourceIcon(IDI_APPICON)) {
    m_pLink = std::make_shared<CHopWindowLink>(this);
    QTreeWidget* list = qobject_cast<QTreeWidget*>(GetDlgItem(IDC_HOPLIST));
    if (list == nullptr) {
        // A template without its list still gets a table, so that nothing below needs a check;
        // the window shows no rows then.
        list = new QTreeWidget(this);
        list->hide();
    }
    m_pTable = std::make_unique<CQtHopTable>(list);
    LoadKeyTable(IDA_HOPDIALOG);

    // The system menu, with the version item below a separator when string 101 is there.
    if (GetStyle() & static_cast<DWORD>(WS_SYSMENU)) {
        m_pSystemMenu = new QMenu(this);
        m_pSystemMenu->setFont(font());
        m_pCloseItem = m_pSystemMenu->addAction(QStringLiteral("閉じる(&C)\tAlt+F4"));
        m_pCloseItem->setData(static_cast<int>(SC_CLOSE));
        connect(m_pCloseItem, &QAction::triggered, this,
                [this] { OnSystemCommand(static_cast<UINT>(SC_CLOSE)); });
        QString versionItem = LoadResourceQString(IDS_VERSION_ITEM);
        if (!versionItem.isEmpty()) {
            m_pSystemMenu->addSeparator();
            QAction* item = m_pSystemMenu->addAction(versionItem);
            item->setData(IDM_VERSION);
            connect(item, &QAction::triggered, this, [this] { OnSystemCommand(IDM_VERSION); });
        }
        QShortcut* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { m_pSystemMenu->popup(mapToGlobal(QPoint(0, 0))); });
    }

    setWindowIcon(m_hIcon);
    SetupHopColumns(*m_pTable);
    connect(list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnHeaderClick(column); });
    m_nSortColumn = -1;
    m_bSortAscending = FALSE;

    // The first control of the tab order takes the focus when the window opens.
    if (QWidget* host = GetDlgItem(IDC_HOSTNAME)) {
        host->setFocus();
    }
}

CHopDialog::~CHopDialog() {
    m_pLink->Close();
    ReleaseWorker();
}

void CHopDialog::AddRow(HOPROW row) {
    if (QThread::currentThread() != thread()) {
        m_pLink->AddRow(row);
        return;
    }
    InsertHopRow(*m_pTable, row);
}

void CHopDialog::OnStart() {
    // The Start button is disabled for exactly as long as a run is in progress. The Enter key
    // reaches here without going through the button, and runs must never overlap.
    QWidget* start = GetDlgItem(IDC_START);
    if (start == nullptr || !start->isEnabled()) {
        return;
    }
    ReleaseWorker();
    SetBusy(true);
    ClearHopRows(*m_pTable);
    auto* param = new (std::nothrow) std::shared_ptr<CHopWindowLink>(m_pLink);
    if (param == nullptr) {
        SetBusy(false);
        return;
    }
    m_pLink->MarkWorkerStarting();
    if (!BeginWorker(TraceThreadProc, param, &m_hWorker)) {
        // No worker will ever end this run, so the window ends it here, and counts the worker
        // that never started as ended.
        delete param;
        m_hWorker = nullptr;
        m_pLink->MarkWorkerEnded();
        SetBusy(false);
    }
}

BOOL CHopDialog::BeginWorker(platform::THREADPROC proc, void* param, platform::HTHREAD* thread) {
    return platform::StartThread(proc, param, thread);
}

void CHopDialog::ReleaseWorker() {
    if (m_hWorker == nullptr) {
        return;
    }
    if (m_pLink->HasWorkerEnded()) {
        platform::JoinThread(m_hWorker, nullptr);
    } else {
        platform::DetachThread(m_hWorker);
    }
    m_hWorker = nullptr;
}

void CHopDialog::SetBusy(bool bBusy) {
    if (QThread::currentThread() != thread()) {
        m_pLink->SetBusy(bBusy);
        return;
    }
    if (m_pCloseItem != nullptr) {
        m_pCloseItem->setEnabled(!bBusy);
    }
    for (int id : {IDC_HOSTNAME, IDC_START, static_cast<int>(IDCANCEL)}) {
        if (QWidget* control = GetDlgItem(id)) {
            control->setEnabled(!bBusy);
        }
    }
}

void CHopDialog::OnCommand(int id) {
    if (id == IDC_START || id == ID_START_KEY) {
        OnStart();
        return;
    }
    // The cancel command (the Close button, Escape) keeps the dialog's default.
    CDialog::OnCommand(id);
}

void CHopDialog::OnSystemCommand(UINT command) {
    if ((command & 0xFFF0) == IDM_VERSION) {
        CVersionDialog box(this);
        m_pVersionBox = &box;
        box.exec();
        return;
    }
    if ((command & 0xFFF0) == static_cast<UINT>(SC_CLOSE)) {
        close();
    }
}

void CHopDialog::OnHeaderClick(int column) {
    CHopSortState::OnHeaderClick(*m_pTable, column);
}

void CHopDialog::EndFromOutside() {
    if (m_pVersionBox) {
        m_pVersionBox->reject();
    }
    if (m_pSystemMenu != nullptr) {
        m_pSystemMenu->close();
    }
    reject();
}

QString CHopDialog::GetHostText() const {
    QLineEdit* host = qobject_cast<QLineEdit*>(GetDlgItem(IDC_HOSTNAME));
    return host != nullptr ? host->text() : QString();
}

void CHopDialog::done(int result) {
    m_pLink->Close();
    CDialog::done(result);
}

void CHopDialog::closeEvent(QCloseEvent* event) {
    if (m_pCloseItem != nullptr && !m_pCloseItem->isEnabled()) {
        event->ignore();
        return;
    }
    CDialog::closeEvent(event);
}

void CHopDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (m_pSystemMenu == nullptr || event->reason() != QContextMenuEvent::Mouse ||
        childAt(event->pos()) != nullptr) {
        event->ignore();
        return;
    }
    m_pSystemMenu->popup(event->globalPos());
}

UINT TraceThreadProc(void* param) {
    std::unique_ptr<std::shared_ptr<CHopWindowLink>> owned(
        static_cast<std::shared_ptr<CHopWindowLink>*>(param));
    CHopWindowLink& window = **owned;

    char szHost[256];
    std::memset(szHost, 0, sizeof szHost);
    g_bResolveNames = TRUE;
    // A window that closed before its host could be read has no run to do.
    if (window.ReadHostText(szHost, sizeof szHost)) {
        CHopArray hops;
        CRunReporter reporter(&window);
        reporter.Trace(szHost, hops, 30, 30000, 3);
    }
    window.SetBusy(false);
    window.MarkWorkerEnded();
    return 0;
}
