#include "app/qt/hopdialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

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
      CHopRun(std::make_shared<CQtWindowLink>(this)),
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

    setWindowIcon(m_hIcon);
    SetupHopColumns(*m_pTable);
    connect(m_pList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnHeaderClick(column); });
    m_nSortColumn = -1;
    m_bSortAscending = FALSE;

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
    BusyControl(id)->setEnabled(bEnable);
}

void CHopDialog::EnableCloseItem(BOOL bEnable) {
    m_pCloseItem->setEnabled(bEnable);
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
    m_pSystemMenu->close();
    reject();
}

void CHopDialog::done(int result) {
    BeginClosing();
    CDialog::done(result);
}

void CHopDialog::closeEvent(QCloseEvent* event) {
    if (!m_pCloseItem->isEnabled()) {
        event->ignore();
        return;
    }
    CDialog::closeEvent(event);
}

void CHopDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() != QContextMenuEvent::Mouse || childAt(event->pos()) != nullptr) {
        event->ignore();
        return;
    }
    m_pSystemMenu->popup(event->globalPos());
}
