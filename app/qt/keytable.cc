#include "app/qt/keytable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "res/windefs.h"

namespace {

// The Qt keys of a Windows virtual key, as far as key tables of this program can name them.
bool VirtualKeyMatches(WORD virtualKey, int qtKey) {
    switch (virtualKey) {
        case VK_RETURN:
            return qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
        case VK_ESCAPE:
            return qtKey == Qt::Key_Escape;
        case VK_SPACE:
            return qtKey == Qt::Key_Space;
        default:
            break;
    }
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 24) {
        return qtKey == Qt::Key_F1 + (virtualKey - VK_F1);
    }
    // Letters and digits have their upper-case character as virtual key, as Qt's keys do.
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) {
        return qtKey == virtualKey;
    }
    return false;
}

}  // namespace

BOOL TranslateKeyTable(const std::vector<RCACCEL>& table, int qtKey,
                       Qt::KeyboardModifiers modifiers, const QString& text, WORD* command) {
    BYTE held = 0;
    held |= (modifiers & Qt::ShiftModifier) ? FSHIFT : 0;
    held |= (modifiers & Qt::ControlModifier) ? FCONTROL : 0;
    held |= (modifiers & Qt::AltModifier) ? FALT : 0;
    for (const RCACCEL& entry : table) {
        bool matches;
        if (entry.fFlags & FVIRTKEY) {
            BYTE wanted = entry.fFlags & (FSHIFT | FCONTROL | FALT);
            matches = wanted == held && VirtualKeyMatches(entry.wKey, qtKey);
        } else {
            matches = text.size() == 1 && text.at(0).unicode() == entry.wKey;
        }
        if (matches) {
            *command = entry.wCommand;
            return TRUE;
        }
    }
    return FALSE;
}

CKeyTable::CKeyTable(QWidget* window, std::vector<RCACCEL> table,
                     std::function<void(int)> onCommand)
    : m_pWindow(window), m_table(std::move(table)), m_onCommand(std::move(onCommand)) {
    // The application sees every key press before the control it is meant for, which is what
    // "before the window's own keyboard handling, whichever control has the focus" takes.
    qApp->installEventFilter(this);
}

CKeyTable::~CKeyTable() {
    qApp->removeEventFilter(this);
}

bool CKeyTable::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    QWidget* target = static_cast<QWidget*>(watched);
    if (target->window() != m_pWindow) {
        return false;
    }
    QKeyEvent* key = static_cast<QKeyEvent*>(event);
    WORD command = 0;
    if (!TranslateKeyTable(m_table, key->key(), key->modifiers(), key->text(), &command)) {
        return false;
    }
    m_onCommand(command);
    return true;
}
