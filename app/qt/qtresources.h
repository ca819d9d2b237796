// SPDX-License-Identifier: MIT
// The program's resources (res/resources.h) in the forms the windows use.
//
// Thread-safety: the window's thread only (QIcon and QPixmap belong to it).
#pragma once

#include <QIcon>
#include <QString>

// String `id` of the string table; empty when there is none.
QString LoadResourceQString(int id);

// Icon resource `id` with every image its file holds (Lumivane's: 32 x 32 and 16 x 16), so that
// each use picks the image of its size. A null icon when there is no icon `id`.
QIcon LoadResourceIcon(int id);
