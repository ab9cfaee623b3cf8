// Writes the menu painter's frame pictures (our own, drawn in code) as bitmap files into the
// folder given as the one argument. Run by the build.
#include "Core/UI/MenuPainter.h"
#include "Core/UI/Pictures.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    constexpr kv::TFramePart parts[8] = {kv::TFramePart::Left,     kv::TFramePart::Right,
                                         kv::TFramePart::Top,      kv::TFramePart::Bottom,
                                         kv::TFramePart::TopLeft,  kv::TFramePart::TopRight,
                                         kv::TFramePart::BottomLeft, kv::TFramePart::BottomRight};
    for (int i = 0; i < 8; ++i) {
        const auto picture = static_cast<kv::TMenuFramePicture>(i);
        const QString path = folder.filePath(QString::fromLatin1(kv::MenuFrameFileName(picture)));
        if (!kv::MenuFramePicture(parts[i]).save(path, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
