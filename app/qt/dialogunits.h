// SPDX-License-Identifier: MIT
// Dialog units and the dialog font, the way the Windows dialog manager has them, so that a
// template's sizes and places give the same window on Linux.
//
// A dialog unit is a quarter of the dialog font's average character width horizontally and an
// eighth of its height vertically. The average width is that of the 52 letters A-Z and a-z,
// rounded; every coordinate is converted on its own, rounded to the nearest pixel.
//
// Thread-safety: fonts and font metrics belong to the window's thread (Qt's rule for QFont);
// MulDiv may be called anywhere.
#pragma once

#include <QFont>
#include <QRect>
#include <string>

// number * numerator / denominator with a 64-bit product, rounded to the nearest integer (a half
// away from zero). -1 when denominator is 0 or the result does not fit in 32 bits, as the
// Windows call of that name does.
int MulDiv(int number, int numerator, int denominator);

// A font's dialog base units in pixels.
struct DIALOGBASEUNITS {
    int cx;  // The average width of A-Z a-z, rounded.
    int cy;  // The font's height.
};

DIALOGBASEUNITS GetDialogBaseUnits(const QFont& font);

// A rectangle in dialog units in pixels.
QRect MapDialogRect(const DIALOGBASEUNITS& units, int x, int y, int cx, int cy);

// The dialog font a template names (a family in UTF-8 and a size in points). A family that is
// not installed is replaced by the first installed of its substitutes: for the Japanese system
// font "ＭＳ Ｐゴシック", the metric-compatible IPAPGothic and then any installed Japanese font.
// REQUIRES: a QGuiApplication exists.
QFont GetDialogFont(const std::string& family, int pointSize);
