// SPDX-License-Identifier: MIT
#include "app/qt/versiondialog.h"

#include "res/resource.h"

// Passes template IDD_VERSION to the base class and adds nothing itself.
CVersionDialog::CVersionDialog(QWidget* parent) : CDialog(IDD_VERSION, parent) {}
