#pragma once
// The table browser control on Qt: a table view over a ui::BrowseSource, rows read on demand.

#include <QWidget>

#include "ui/toolkit.h"
#include "ui/window_definition.h"

namespace qtc::ui {

// Creates the browser for `definition` (columns, source) as a child of `parent`. Questions and
// refusal messages go through `toolkit` so they look like every other box of the program.
QWidget* createBrowseWidget(const ControlDefinition& definition, QWidget* parent, Toolkit& toolkit);
// Rereads the rows from the source.
void refreshBrowseWidget(QWidget* browse);

}  // namespace qtc::ui
