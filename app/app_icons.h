#pragma once
// The program's built-in images: the clock logo the main window finds under the resource name
// Quillex_logo_small.jpg, and the standard application icon of every other window.

#include <QIcon>

namespace qtc {
namespace ui {
class QtToolkit;
}

// Registers the built-in images (idempotent). Needs the QApplication.
void loadAppResources();

// The standard application icon, from the built-in images.
QIcon standardAppIcon();

// Loads the images, makes the standard icon the application's and the toolkit's fallback.
void installAppIcons(ui::QtToolkit& toolkit);

}  // namespace qtc
