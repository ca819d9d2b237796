// SPDX-License-Identifier: MIT
#include "app/qt/qtresources.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

#include "res/resources.h"

// Turns resource ids into Qt values: strings are decoded as UTF-8, and an icon's stored ICO file
// becomes one QIcon holding each image that decodes.
QString LoadResourceQString(int id) {
    return QString::fromStdString(LoadResourceString(id));
}

QIcon LoadResourceIcon(int id) {
    const RCSCRIPT& script = GetResourceScript();
    auto found = script.icons.find(id);
    if (found == script.icons.end()) {
        return QIcon();
    }
    const std::vector<BYTE>& file = found->second.bytes;
    // Shares the resource's bytes without copying them, so `file` must stay unchanged while the
    // reader works.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // A failed jump ends the loop but keeps the images already added.
        if (!reader.jumpToImage(i)) {
            break;
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}
