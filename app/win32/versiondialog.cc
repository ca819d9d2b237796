// SPDX-License-Identifier: MIT
#include "app/win32/versiondialog.h"

#include "res/resource.h"

// Only hands the template's ID and the owner to CDialog; the class adds no state or handlers.
CVersionDialog::CVersionDialog(CDialog* owner) : CDialog(IDD_VERSION, owner) {}
