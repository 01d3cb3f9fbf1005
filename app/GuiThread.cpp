#include "app/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include "sys/Worker.h"

#include <atomic>
#include <mutex>

namespace gui {
namespace {

std::atomic<bool> closing{false};
// Held while a worker checks the gate and queues onto the application object,
// so that once MarkClosing has returned no worker touches wxTheApp again.
std::mutex gateMutex;

}  // namespace

void MarkClosing() {
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        closing = true;
    }
    StopAllWorkers();
}

bool IsClosing() { return closing.load(); }

bool IsGuiThread() { return wxThread::IsMain(); }

void PostToGui(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(gateMutex);
    if (closing || !wxTheApp) return;
    wxTheApp->CallAfter([fn = std::move(fn)]() {
        if (!closing) fn();
    });
}

}  // namespace gui
