// Draws the clock logo of the desktop entry as PNG files, one per icon size.
//
// Usage: make_icons OUTPUT_FOLDER SIZE...
// Writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/quillex-timeclock.png for each size, the layout of the
// hicolor icon theme. Every size is drawn at its own resolution, not scaled from a large one, so
// that the small ones keep crisp strokes: below 32 pixels only the four quarter marks are drawn.
//
// Only shapes are painted, no text, so no font and no display are needed at build time.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QTransform>
#include <QtMath>
#include <cstdio>
#include <cstdlib>

namespace {

const QColor kRim(0x1f, 0x4e, 0x79);     // dark blue ring and the tail of the Q
const QColor kFace(0xfb, 0xfa, 0xf5);    // warm white dial
const QColor kMarks(0x33, 0x3d, 0x47);   // hour marks and hands
const QColor kAccent(0xd9, 0x5d, 0x39);  // second hand and centre cap

// A point on the dial, in the 0..1 unit square, at `fraction` of a turn clockwise from twelve.
QPointF onDial(double fraction, double radius) {
    const double angle = fraction * 2.0 * M_PI;
    return QPointF(0.5 + radius * std::sin(angle), 0.5 - radius * std::cos(angle));
}

QImage drawClock(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(size, size);  // draw in the unit square

    // Strokes never go thinner than about one device pixel.
    const double px = 1.0 / size;
    auto width = [px](double unit) { return std::max(unit, px * 1.1); };
    const bool small = size < 32;

    // Ring and dial.
    const double ring = small ? 0.10 : 0.075;
    p.setPen(Qt::NoPen);
    p.setBrush(kRim);
    p.drawEllipse(QPointF(0.47, 0.47), 0.44, 0.44);
    p.setBrush(kFace);
    p.drawEllipse(QPointF(0.47, 0.47), 0.44 - ring, 0.44 - ring);

    // A short stroke across the ring at the lower right turns the dial into a Q.
    p.setPen(QPen(kRim, width(small ? 0.13 : 0.10), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.47, 0.47) + QPointF(0.78, 0.63) * 0.30,
               QPointF(0.47, 0.47) + QPointF(0.78, 0.63) * 0.55);
    p.setPen(Qt::NoPen);

    p.translate(-0.03, -0.03);  // the dial's centre is (0.47, 0.47), onDial works around 0.5

    // Hour marks: the quarters long and bold, the others short.
    for (int hour = 0; hour < 12; ++hour) {
        const bool quarter = hour % 3 == 0;
        if (small && !quarter) continue;
        const double outer = 0.44 - ring - 0.035;
        const double inner = outer - (quarter ? 0.08 : 0.045);
        p.setPen(QPen(kMarks, width(quarter ? 0.035 : 0.02), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(onDial(hour / 12.0, inner), onDial(hour / 12.0, outer));
    }

    // Hands at ten past ten.
    p.setPen(QPen(kMarks, width(small ? 0.07 : 0.05), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(onDial(0.0, 0.0), onDial((10.0 + 10.0 / 60.0) / 12.0, 0.17));
    p.setPen(QPen(kMarks, width(small ? 0.06 : 0.035), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(onDial(0.0, 0.0), onDial(10.0 / 60.0, 0.27));
    if (!small) {
        p.setPen(QPen(kAccent, width(0.015), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(onDial(35.0 / 60.0 + 0.5, 0.07), onDial(35.0 / 60.0, 0.28));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(onDial(0.0, 0.0), small ? 0.06 : 0.035, small ? 0.06 : 0.035);

    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    const QString outRoot = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 8 || size > 1024) {
            std::fprintf(stderr, "make_icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outRoot).arg(size);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "make_icons: cannot create %s\n", qPrintable(dir));
            return 1;
        }
        const QString file = dir + QStringLiteral("/quillex-timeclock.png");
        if (!drawClock(static_cast<int>(size)).save(file, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
