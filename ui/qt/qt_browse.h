#pragma once
// The table browser control on Qt: a table view over a ui::BrowseSource, rows read on demand.

#include <QWidget>

#include "ui/toolkit.h"
#include "ui/window_definition.h"

namespace qtc::ui {

// The property of a window holding its client size as defined (a QSize): the browser grows
// with the window beyond it.
inline constexpr const char* kDefinedSizeProperty = "qtcDefinedClientSize";

// Creates the browser for `definition` (columns, source) as a child of `parent`. Questions and
// refusal messages go through `toolkit` so they look like every other box of the program.
QWidget* createBrowseWidget(const ControlDefinition& definition, QWidget* parent, Toolkit& toolkit);
// Rereads the rows from the source.
void refreshBrowseWidget(QWidget* browse);
// Shows what changed in the source since the rows were last read (rows appended or removed,
// cells rewritten); cheap when nothing did.
void refreshBrowseWidgetIfChanged(QWidget* browse);

}  // namespace qtc::ui
