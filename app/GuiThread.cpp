#include "app/GuiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include "sys/Worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace gui {
namespace {

std::atomic<bool> closing{false};
// Held while a worker checks the gate and queues onto the application object,
// so that once MarkClosing has returned no worker touches wxTheApp again.
std::mutex gateMutex;

struct Rendezvous {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
};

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

bool CallOnGui(std::function<void()> fn) {
    if (IsGuiThread()) {
        if (closing) return false;
        fn();
        return true;
    }
    auto rv = std::make_shared<Rendezvous>();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        if (closing || !wxTheApp) return false;
        wxTheApp->CallAfter([rv, fn = std::move(fn)]() {
            bool ran = false;
            if (!closing) {
                fn();
                ran = true;
            }
            std::lock_guard<std::mutex> l(rv->m);
            rv->ran = ran;
            rv->done = true;
            rv->cv.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(rv->m);
    while (!rv->done) {
        if (closing) return false;
        rv->cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return rv->ran;
}

}  // namespace gui
