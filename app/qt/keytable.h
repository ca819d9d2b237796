// SPDX-License-Identifier: MIT
// Key tables (accelerators): the keys of a template's key table that issue commands before the
// window's own keyboard handling, whichever of its controls has the focus.
//
// Thread-safety: the window's thread only.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "platform/types.h"
#include "res/rcscript.h"

class QWidget;

// The command of the first entry of `table` that a key press matches; FALSE when none does. A
// virtual-key entry matches its key with exactly its Shift, Ctrl and Alt state; the keypad's
// Enter counts as VK_RETURN, as it does on Windows. A character entry matches the text the key
// types.
BOOL TranslateKeyTable(const std::vector<RCACCEL>& table, int qtKey,
                       Qt::KeyboardModifiers modifiers, const QString& text, WORD* command);

// The Qt key sequence of a virtual key with exactly the modifiers `fModifiers` (FSHIFT,
// FCONTROL, FALT), for a shortcut; empty for a virtual key that key tables of this program
// cannot name.
QKeySequence KeySequenceOf(UINT virtualKey, BYTE fModifiers);

// Applies a key table to one window: while it exists, every key press meant for the window or
// any of its controls is first matched against the table, and a match issues the command
// instead of reaching the control.
class CKeyTable : public QObject {
public:
    CKeyTable(QWidget* window, std::vector<RCACCEL> table, std::function<void(int)> onCommand);
    ~CKeyTable() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pWindow;
    std::vector<RCACCEL> m_table;
    std::function<void(int)> m_onCommand;
};
