// The one way a worker thread reaches the GUI.
//
// GTK controls may only be touched on the GUI thread. A worker hands its
// updates to PostToGui (fire and forget, run in order) or, when it must read
// a control or know that an update has happened before it goes on, to
// CallOnGui (runs the function on the GUI thread and waits for it).
//
// Nothing posted runs once the program is closing, and a worker waiting in
// CallOnGui gives up then, so no update reaches a destroyed control and the
// GUI thread never waits for a worker.
#pragma once

#include <functional>

namespace gui {

// Set once, on the GUI thread, before the main window goes away.
void MarkClosing();
bool IsClosing();

bool IsGuiThread();

// Queues fn to run on the GUI thread. Dropped when the program is closing.
void PostToGui(std::function<void()> fn);

// Runs fn on the GUI thread and waits until it has run. Called on the GUI
// thread it runs fn at once. Returns false, without fn having run, when the
// program is closing.
bool CallOnGui(std::function<void()> fn);

}  // namespace gui
