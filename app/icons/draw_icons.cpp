// Draws the standard application icon of every window but the main one, committed next to this
// file as standard_app.png. (quillex_logo.png, the main window's logo, is the 64-pixel drawing of
// packaging/make_icons.cpp, so that the window and the desktop entry show the same clock.)
// Rebuild it after a change (from this folder, any display-less machine):
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons .
// Not part of the build: the program only embeds the PNGs.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kSize = 64;

QImage drawStandardIcon() {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(6, 10, 52, 44);
    p.setPen(QPen(QColor(0x3a, 0x4a, 0x5c), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(frame, 4, 4);
    // Title bar.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(7, 11, 50, 11), 3, 3);
    p.fillPath(bar, QColor(0x3d, 0x6f, 0xb6));
    p.fillRect(QRectF(7, 17, 50, 5), QColor(0x3d, 0x6f, 0xb6));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(51, 16.5), 2.2, 2.2);
    // Lines of content.
    p.setBrush(QColor(0xb8, 0xc2, 0xcc));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(13, 28 + i * 7, i == 2 ? 24 : 38, 3), 1, 1);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool ok = drawStandardIcon().save(dir + "/standard_app.png");
    if (!ok) std::fprintf(stderr, "could not write the image into %s\n", qPrintable(dir));
    return ok ? 0 : 1;
}
