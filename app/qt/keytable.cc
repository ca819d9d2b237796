// SPDX-License-Identifier: MIT
#include "app/qt/keytable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "res/windefs.h"

namespace {

// The Qt key of a Windows virtual key, as far as key tables of this program can name them;
// 0 for any other.
int QtKeyOf(UINT virtualKey) {
    switch (virtualKey) {
        case VK_RETURN:
            return Qt::Key_Return;
        case VK_ESCAPE:
            return Qt::Key_Escape;
        case VK_SPACE:
            return Qt::Key_Space;
        case VK_INSERT:
            return Qt::Key_Insert;
        default:
            break;
    }
    if (virtualKey >= VK_F1 && virtualKey < VK_F1 + 24) {
        return static_cast<int>(Qt::Key_F1 + (virtualKey - VK_F1));
    }
    // Letters and digits have their upper-case character as virtual key, as Qt's keys do.
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) {
        return static_cast<int>(virtualKey);
    }
    return 0;
}

// Whether a Qt key is that of a Windows virtual key; the keypad's Enter counts as VK_RETURN,
// as it does on Windows.
bool VirtualKeyMatches(WORD virtualKey, int qtKey) {
    if (virtualKey == VK_RETURN && qtKey == Qt::Key_Enter) {
        return true;
    }
    const int key = QtKeyOf(virtualKey);
    return key != 0 && qtKey == key;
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

QKeySequence KeySequenceOf(UINT virtualKey, BYTE fModifiers) {
    const int key = QtKeyOf(virtualKey);
    if (key == 0) {
        return QKeySequence();
    }
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, (fModifiers & FSHIFT) != 0);
    modifiers.setFlag(Qt::ControlModifier, (fModifiers & FCONTROL) != 0);
    modifiers.setFlag(Qt::AltModifier, (fModifiers & FALT) != 0);
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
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
