// SPDX-License-Identifier: MIT
#include "app/qt/dialogunits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Rounding to nearest: add half the divisor to the magnitude before the truncating division.
    int64_t magnitude = (std::llabs(product) + divisor / 2) / divisor;
    int64_t result = product < 0 ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) {
        return -1;
    }
    return static_cast<int>(result);
}

DIALOGBASEUNITS GetDialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Half of the width of 26 letters, rounded: the rounded average of 52.
    return DIALOGBASEUNITS{(width / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogRect(const DIALOGBASEUNITS& units, int x, int y, int cx, int cy) {
    return QRect(MulDiv(x, units.cx, 4), MulDiv(y, units.cy, 8), MulDiv(cx, units.cx, 4),
                 MulDiv(cy, units.cy, 8));
}

QFont GetDialogFont(const std::string& family, int pointSize) {
    const QString name = QString::fromStdString(family);
    static const QString kJapaneseSystemFont = QStringLiteral("ＭＳ Ｐゴシック");
    if (name == kJapaneseSystemFont && QFont::substitutes(name).isEmpty()) {
        // IPAPGothic has the proportional Japanese system font's metrics, so texts take the
        // room the templates were laid out for. Any other Japanese font at least shows the
        // glyphs instead of empty boxes.
        QStringList substitutes = {QStringLiteral("IPAPGothic")};
        for (const QString& other : QFontDatabase::families(QFontDatabase::Japanese)) {
            if (!substitutes.contains(other)) {
                substitutes.append(other);
            }
        }
        QFont::insertSubstitutions(name, substitutes);
    }
    QFont font(name);
    font.setPointSize(pointSize);
    return font;
}
