// SPDX-License-Identifier: MIT
// Windows from templates: dialog units, the dialog font, key tables, and that every text of
// the program's templates shows whole, in glyphs of the font rather than empty boxes.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTreeWidget>
#include <climits>

#include "app/qt/dialog.h"
#include "app/qt/hopdialog.h"
#include "app/qt/keytable.h"
#include "app/qt/versiondialog.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/windefs.h"

class CDialogTest : public QObject {
    Q_OBJECT

private slots:
    void mulDiv_data();
    void mulDiv();
    void dialogFontIsJapanese();
    void keyTable_data();
    void keyTable();
    void versionBoxLayout();
    void textsFitTheirControls();
    void missingTemplate();
};

void CDialogTest::mulDiv_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("result");
    QTest::newRow("exact") << 320 << 6 << 4 << 480;
    QTest::newRow("down") << 7 << 7 << 4 << 12;  // 12.25
    QTest::newRow("half up") << 1 << 6 << 4 << 2;
    QTest::newRow("negative half away from zero") << -3 << 6 << 4 << -5;
    QTest::newRow("negative numerator") << 3 << -6 << 4 << -5;
    QTest::newRow("negative denominator") << 3 << 6 << -4 << -5;
    QTest::newRow("two negatives") << -3 << -6 << 4 << 5;
    QTest::newRow("64-bit product") << 100000 << 100000 << 100000 << 100000;
    QTest::newRow("zero denominator") << 5 << 5 << 0 << -1;
    QTest::newRow("overflow") << INT_MAX << 2 << 1 << -1;
    QTest::newRow("smallest fits") << INT_MIN << 1 << 1 << INT_MIN;
}

// Rounded to the nearest integer, halves away from zero, -1 on overflow or division by zero.
void CDialogTest::mulDiv() {
    QFETCH(int, number);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, result);
    QCOMPARE(MulDiv(number, numerator, denominator), result);
}

// The templates' "ＭＳ Ｐゴシック" comes out as IPAPGothic where that is installed (the build's
// set-up installs it), and whatever it comes out as has a glyph for every character of every
// text of the program.
void CDialogTest::dialogFontIsJapanese() {
    QFont font = GetDialogFont("ＭＳ Ｐゴシック", 9);
    QCOMPARE(font.pointSize(), 9);
    QFontInfo info(font);
    if (QFontDatabase::families().contains(QStringLiteral("IPAPGothic"))) {
        QCOMPARE(info.family(), QStringLiteral("IPAPGothic"));
    }
    QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());
    QStringList texts;
    const RCSCRIPT& script = GetResourceScript();
    for (const auto& [id, dialog] : script.dialogs) {
        texts << QString::fromStdString(dialog.szCaption);
        for (const RCCONTROL& control : dialog.controls) {
            texts << QString::fromStdString(control.szText);
        }
    }
    for (const auto& [id, text] : script.strings) {
        texts << QString::fromStdString(text);
    }
    texts << "番号"
          << "最低"
          << "平均"
          << "最高"
          << "ホスト名"
          << "IPアドレス"
          << "閉じる(&C)";
    for (const QString& text : texts) {
        for (QChar c : text) {
            QVERIFY2(
                raw.supportsCharacter(c),
                qPrintable(
                    QStringLiteral("no glyph for %1 in %2 (%3)").arg(c).arg(text, info.family())));
        }
    }
}

void CDialogTest::keyTable_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("command");  // 0 for none.
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "\r" << ID_START_KEY;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r"
                                  << ID_START_KEY;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "\r" << 0;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << "" << 0;
    QTest::newRow("Alt+keypad Enter")
        << int(Qt::Key_Enter) << int(Qt::AltModifier | Qt::KeypadModifier) << "" << 0;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "\x1b" << 0;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a" << 0;
}

// The program's key table: Enter and the keypad's Enter without Shift, Ctrl or Alt, and no
// other key.
void CDialogTest::keyTable() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, command);
    WORD got = 0;
    BOOL matched = TranslateKeyTable(GetResourceScript().accelerators.at(IDA_HOPDIALOG), key,
                                     Qt::KeyboardModifiers(modifiers), text, &got);
    QCOMPARE(matched, command != 0 ? TRUE : FALSE);
    if (matched) {
        QCOMPARE(int(got), command);
    }
}

// The version box: size, the icon at its own size where the template puts it, the texts and
// the default OK button in place.
void CDialogTest::versionBoxLayout() {
    CVersionDialog box(nullptr);
    QVERIFY(box.IsCreated());
    const DIALOGBASEUNITS& units = box.GetBaseUnits();
    QCOMPARE(box.size(), QSize(MulDiv(185, units.cx, 4), MulDiv(55, units.cy, 8)));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    QList<QLabel*> labels = box.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels[0]->geometry(),
             QRect(MapDialogRect(units, 11, 17, 0, 0).topLeft(), QSize(32, 32)));
    QCOMPARE(labels[0]->pixmap().size(), QSize(32, 32));
    // The texts start where the template says; they are at least as wide as it says.
    const QRect texts[2] = {MapDialogRect(units, 40, 10, 71, 8),
                            MapDialogRect(units, 40, 25, 79, 8)};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(labels[i + 1]->pos(), texts[i].topLeft());
        QCOMPARE(labels[i + 1]->height(), texts[i].height());
        QVERIFY(labels[i + 1]->width() >= texts[i].width());
    }
    QPushButton* ok = qobject_cast<QPushButton*>(box.GetDlgItem(IDOK));
    QVERIFY(ok != nullptr);
    QCOMPARE(ok->geometry(), MapDialogRect(units, 128, 7, 50, 14));
    QVERIFY(ok->isDefault());
    QVERIFY(ok->focusPolicy() & Qt::TabFocus);
}

// No text of either window is cut off: labels, buttons and column titles all have room for
// their text in the dialog font.
void CDialogTest::textsFitTheirControls() {
    CVersionDialog box(nullptr);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->pixmap().isNull()) {
            QSize needed = label->fontMetrics().size(Qt::TextSingleLine, label->text());
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(QStringLiteral("'%1' needs %2 x %3, has %4 x %5")
                                    .arg(label->text())
                                    .arg(needed.width())
                                    .arg(needed.height())
                                    .arg(label->width())
                                    .arg(label->height())));
        }
    }
    // A label that had to grow for its text still overlaps no other control.
    for (QWidget* a : box.findChildren<QWidget*>()) {
        for (QWidget* b : box.findChildren<QWidget*>()) {
            QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
        }
        QVERIFY(box.rect().contains(a->geometry()));
    }
    CHopDialog dialog;
    for (int id : {IDC_START, static_cast<int>(IDCANCEL)}) {
        QPushButton* button = qobject_cast<QPushButton*>(dialog.GetDlgItem(id));
        QVERIFY(button->minimumSizeHint().width() <= button->width());
        QVERIFY(button->minimumSizeHint().height() <= button->height() + 2);
    }
    QTreeWidget* list = qobject_cast<QTreeWidget*>(dialog.GetDlgItem(IDC_HOPLIST));
    for (int c = 0; c < list->header()->count(); ++c) {
        const QString title = list->headerItem()->text(c);
        // A section's text has a few pixels of margin on each side.
        QVERIFY2(list->header()->fontMetrics().horizontalAdvance(title) + 8 <=
                     list->header()->sectionSize(c),
                 qPrintable(title));
    }
}

void CDialogTest::missingTemplate() {
    CDialog dialog(999, nullptr);
    QVERIFY(!dialog.IsCreated());
    QCOMPARE(dialog.GetDlgItem(1), nullptr);
}

QTEST_MAIN(CDialogTest)
#include "dialog_test.moc"
