// SPDX-License-Identifier: MIT
// The dialog base of the program's windows: a QDialog built from one of the program's dialog
// templates (res/lumivane.rc), with its controls reached by their ids, its buttons' clicks and
// its key table's keys delivered as commands, and the Windows dialog defaults for the OK and
// cancel commands.
//
// Thread-safety: the window's thread only, like every widget.
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "app/qt/dialogunits.h"
#include "platform/types.h"
#include "res/rcscript.h"

class CKeyTable;

class CDialog : public QDialog {
    Q_OBJECT

public:
    // Builds the window and its controls from template `templateId`: caption, frame, size and
    // place in dialog units of the template's font, and the controls in the template's tab
    // order. IsCreated() is FALSE when the template is missing or holds a control this program
    // cannot build; the window is then empty.
    CDialog(int templateId, QWidget* parent);
    ~CDialog() override;

    BOOL IsCreated() const { return m_bCreated; }

    // The control with that id, or null. With several controls of one id (statics of id -1),
    // the first.
    QWidget* GetDlgItem(int id) const;

    const DIALOGBASEUNITS& GetBaseUnits() const { return m_baseUnits; }

protected:
    // Makes key table `id` apply to this window: a key in it issues its command through
    // OnCommand before any control sees the key. FALSE when there is no such table.
    BOOL LoadKeyTable(int id);

    // A command: a button's click (its id) or a key of the key table. The defaults are the
    // Windows dialog's: the OK command (IDOK) accepts the dialog, the cancel command (IDCANCEL)
    // rejects it; every other command does nothing.
    virtual void OnCommand(int id);

private:
    BOOL Create(const RCDIALOG& dialog);
    QWidget* CreateControl(const RCCONTROL& control);

    BOOL m_bCreated = FALSE;
    DIALOGBASEUNITS m_baseUnits = {0, 0};
    std::map<int, QWidget*> m_controls;  // Owned by the window, as its children.
    std::unique_ptr<CKeyTable> m_pKeyTable;
};
