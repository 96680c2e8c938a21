// Saves what the X server named by DISPLAY shows, the whole screen, as a PNG file.
//
// usage: x_screenshot FILE.png
// Exit code 0 when saved, 1 when the screen could not be read or the file not written.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_screenshot FILE.png\n");
        return 1;
    }
    const QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 1;
    const QPixmap shot = screen->grabWindow(0);
    return !shot.isNull() && shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
