#pragma once

class QObject;

// Panels that take the keyboard inside the main window (the command bar, the link panel, the
// folder picker): while one is shown no fixed key and no go key of the window fires.
namespace KeyPanels {
void setOpen(QObject *panel, bool open);
bool anyOpen();
} // namespace KeyPanels
