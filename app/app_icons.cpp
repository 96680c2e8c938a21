#include "app/app_icons.h"

#include <QApplication>

#include "ui/qt/qt_toolkit.h"

// The images live in a static library: without this reference the linker drops them.
static void initAppResource() { Q_INIT_RESOURCE(app); }

namespace qtc {

void loadAppResources() {
    static const bool loaded = [] {
        initAppResource();
        return true;
    }();
    (void)loaded;
}

QIcon standardAppIcon() {
    loadAppResources();
    return QIcon(QStringLiteral(":/qtc/standard_app.png"));
}

void installAppIcons(ui::QtToolkit& toolkit) {
    const QIcon standard = standardAppIcon();
    QApplication::setWindowIcon(standard);
    toolkit.setStandardIcon(standard);
}

}  // namespace qtc
