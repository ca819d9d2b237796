// SPDX-License-Identifier: MIT
// The version box: dialog template 100, modal to the main window, centred over it when it opens
// (the template asks for that by its place at (0, 0) without the visible style); its OK button
// closes it through the dialog's default.
//
// Thread-safety: the window's thread only.
#pragma once

#include "app/win32/dialog.h"

class CVersionDialog : public CDialog {
public:
    explicit CVersionDialog(CDialog* owner);
};
