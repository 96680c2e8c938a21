// Draws the program's two built-in images, committed next to this file as PNGs:
//   quillex_logo.png      the clock logo of the main window
//   standard_app.png      the plain application icon of every other window
// Rebuild them after a change (from this folder, any display-less machine):
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons .
// Not part of the build: the program only embeds the PNGs.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSize = 64;

QImage drawLogo() {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QPointF centre(31, 31);
    // The tail that turns the clock face into a Q.
    QPainterPath tail;
    tail.moveTo(42, 46);
    tail.lineTo(58, 60);
    tail.lineTo(52, 62);
    tail.lineTo(38, 50);
    tail.closeSubpath();
    p.fillPath(tail, QColor(0x0e, 0x5a, 0x6b));

    p.setPen(QPen(QColor(0x0e, 0x5a, 0x6b), 5));
    p.setBrush(QColor(0xfd, 0xfb, 0xf4));
    p.drawEllipse(centre, 26, 26);

    // Hour marks; the quarter hours longer.
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        const double inner = i % 3 == 0 ? 16 : 19;
        p.setPen(
            QPen(QColor(0x33, 0x33, 0x33), i % 3 == 0 ? 2.5 : 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(centre.x() + inner * std::sin(a), centre.y() - inner * std::cos(a)),
                   QPointF(centre.x() + 21 * std::sin(a), centre.y() - 21 * std::cos(a)));
    }

    // Hands at nine o'clock sharp: the start of a shift.
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, QPointF(centre.x() - 12, centre.y()));
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, QPointF(centre.x(), centre.y() - 18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x6c, 0x1e));
    p.drawEllipse(centre, 3, 3);
    return image;
}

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
    const bool ok = drawLogo().save(dir + "/quillex_logo.png") &&
                    drawStandardIcon().save(dir + "/standard_app.png");
    if (!ok) std::fprintf(stderr, "could not write the images into %s\n", argv[1]);
    return ok ? 0 : 1;
}
