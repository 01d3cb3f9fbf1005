// The gate between worker threads and the GUI thread.
//
// GTK controls may only be touched on the GUI thread. Pages do not call
// this directly: a page's runs post through their RunLink (app/RunLink.h),
// which queues each post here. PostToGui is fire and forget and runs posts
// in order; no worker ever waits for the GUI, and the GUI thread never
// waits for a worker.
//
// Nothing posted runs once the program is closing, so no update reaches a
// destroyed control.
#pragma once

#include <functional>

namespace gui {

// Set once, on the GUI thread, before the main window goes away.
void MarkClosing();
bool IsClosing();

bool IsGuiThread();

// Queues fn to run on the GUI thread. Dropped when the program is closing.
void PostToGui(std::function<void()> fn);

}  // namespace gui
