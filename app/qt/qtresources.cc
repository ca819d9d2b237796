#include "app/qt/qtresources.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

#include "res/resources.h"

QString LoadResourceQString(int id) {
    return QString::fromStdString(LoadResourceString(id));
}

QIcon LoadResourceIcon(int id) {
    const RCSCRIPT* script = GetResourceScript();
    if (script == nullptr || script->icons.count(id) == 0) {
        return QIcon();
    }
    const RESFILE* file = FindResourceFile(script->icons.at(id).c_str());
    if (file == nullptr) {
        return QIcon();
    }
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file->pData),
                                               static_cast<qsizetype>(file->cbData));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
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
