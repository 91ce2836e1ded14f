// Message boxes shown as modal Qt dialogs.
#pragma once

#include "MessageBox.h"

TMessageAnswer ShowWidgetMessageBox(TMessageKind kind, const QString& caption, const QString& text);

// Makes ShowMessageBox use real dialogs; called once by the program at start-up.
void InstallWidgetMessageBoxes();
