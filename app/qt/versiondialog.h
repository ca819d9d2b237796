// SPDX-License-Identifier: MIT
// The version box: the icon, the program's name and version, the maker's notice and the
// default OK button, from template 100. It has no fields and no handlers of its own.
#pragma once

#include "app/qt/dialog.h"

class CVersionDialog : public CDialog {
    Q_OBJECT

public:
    // Centred over `parent` when shown.
    explicit CVersionDialog(QWidget* parent);
};
