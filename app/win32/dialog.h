// SPDX-License-Identifier: MIT
// The dialog base of the Windows program's windows: a dialog built by the system's dialog
// manager from one of the program's dialog templates (res/lumivane.rc, compiled into the
// executable), with a dialog procedure that hands each message to a virtual handler, and the
// dialog defaults of the program's framework: the OK and cancel commands end the dialog, and a
// dialog whose template places it at (0, 0) without the visible style is centred over its owner
// when it opens.
//
// The dialogs are wide windows, made with the wide functions: a template's texts are wide, and
// the ANSI functions would pass them through the system's code page, which lacks their Japanese
// characters on any system but a Japanese one (the buttons would read "??").
//
// A dialog runs modally in one of two ways. Without a key table it is the system's own modal
// dialog (DialogBoxParam). With a key table it is a modeless dialog with a message loop of its
// own that disables its owner while it runs, so that it is modal just the same, and that hands
// every key message for the dialog or one of its controls to OnKeyMessage and then matches it
// against the key table before the dialog manager's keyboard handling sees it; the system's
// modal loop offers no place to do that.
//
// Thread-safety: a dialog belongs to the thread that runs it; every member is for that thread.
#pragma once

#include "platform/types.h"  // The sockets header, then windows.h.

class CDialog {
public:
    // REQUIRES: `owner`, when not null, outlives the dialog's modal run.
    CDialog(UINT templateId, CDialog* owner);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Creates the dialog from its template and runs it until EndDialog; the window is destroyed
    // before this returns. Returns the result given to EndDialog, or -1 with the last-error code
    // set when the dialog could not be created.
    INT_PTR DoModal();

    // Ends the modal run with `result`. The window goes once the run's loop has seen it.
    void EndDialog(INT_PTR result);

    // The dialog's window; null before DoModal has created it and after it has gone.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The control with that id, or null.
    HWND GetDlgItem(int id) const;

    // The executable's instance, whose resources every dialog is built from.
    static HINSTANCE GetResourceInstance();

protected:
    // Makes key table `id` apply to the dialog's modal run. FALSE when there is no such table.
    // REQUIRES: called before DoModal.
    BOOL LoadKeyTable(UINT id);

    // The dialog's initialisation, when it has been created and before it is shown. The default
    // centres a dialog that asks for it (above) and returns TRUE, so that the dialog manager puts
    // the focus on the first control.
    virtual BOOL OnInitDialog();

    // A command: a button's click or a key of the key table (`code` 1), with its id. The default
    // ends the dialog with IDOK for the OK command and with IDCANCEL for the cancel command, and
    // ignores every other command.
    virtual void OnCommand(int id, int code, HWND control);

    // A key message for the dialog or one of its controls, in a dialog with a key table, before
    // the key table and the dialog manager see it. TRUE when it is handled here and goes no
    // further; the default handles none.
    virtual BOOL OnKeyMessage(const MSG& message);

    // A notification from control `id`. TRUE when handled, with the notification's result in
    // `*result`; the default handles none.
    virtual BOOL OnNotify(int id, NMHDR* header, LRESULT* result);

    // Any other message. TRUE when handled, with its result in `*result`: the value the
    // message's sender receives (for WM_QUERYDRAGICON the icon handle). The default handles
    // none, leaving each message to the dialog manager.
    virtual BOOL OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Centres the dialog over its owner, or over the screen's work area when it has none.
    void CenterWindow();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR RunOwnLoop();
    // TRUE when the message is a key message for the dialog or one of its controls.
    BOOL IsOwnKeyMessage(const MSG& message) const;
    // TRUE when the key message was matched against the key table and turned into a command.
    BOOL TranslateKeyTable(MSG* message);

    UINT m_nTemplateId;
    CDialog* m_pOwner;
    HWND m_hWnd = nullptr;
    HACCEL m_hKeyTable = nullptr;
    BOOL m_bEnded = FALSE;
    INT_PTR m_nResult = 0;
    BOOL m_bCenterOnInit = FALSE;  // From the template: at (0, 0) without the visible style.
};
