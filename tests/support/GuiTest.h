// Helpers for tests that drive the real main window.
#pragma once

#include <wx/modalhook.h>
#include <wx/window.h>

#include "app/Notice.h"
#include "sys/Worker.h"

#include <functional>
#include <string>
#include <vector>

class MainFrame;

namespace guitest {

// The main window built for this test binary.
MainFrame* Frame();

// Replaces the main window with a new one as the program starts it (every
// page but the first waiting until first shown), once every operation has
// ended; Frame() is the new one from then on. For a test of start-up, so
// that it holds whichever test ran before it.
MainFrame* FreshFrame();

// The main window's pages that are built (a page waits until first shown),
// in book order: the application's top window's, so the benches and the
// close cases find them too.
std::vector<wxWindow*> BuiltPages();

// The built page of type P, or null while it waits to be built.
template <class P>
P* Page() {
    for (wxWindow* page : BuiltPages())
        if (auto* p = dynamic_cast<P*>(page)) return p;
    return nullptr;
}

// The main window of a test binary is built with a notice presenter and a
// web address opener that hand what they get to these recorders (while
// none is set: a line on standard error; never a modal box or a browser).
// A notice recorder gets the notice's text, and its copyable part on a line
// of its own after it.
using NoticeRecorder = void (*)(wxWindow* page, const wxString& text);
void SetNoticeRecorder(NoticeRecorder recorder);
using WebOpenRecorder = void (*)(const wxString& address);
void SetWebOpenRecorder(WebOpenRecorder recorder);
// The presenter and opener themselves (MainFrameOptions of the test's window).
void RecordNotice(wxWindow* page, const Notice& notice);
bool RecordWebOpen(const wxString& address);
// Every notice shown since the start, titles included.
std::vector<Notice>& NoticesShown();
// While set, the web address opener records the address and then reports
// that no browser could be opened, as on a machine without one.
void SetNoBrowser(bool none);

// Runs the event loop until cond() holds or timeoutMs pass; returns cond().
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000);

// Runs the event loop for a while (lets posted updates and paints arrive).
void Pump(int ms = 50);

// Sends a button's click event, as a click on an enabled button would.
void Click(wxWindow* button);

// Runs action (a click, say) and then the event loop until a call posted
// just before it has run, or timeoutMs have passed since the start; returns
// the milliseconds from the start until the posted call ran, or -1. A
// handler that waits holds the posted call back for as long as it waits.
long long MsUntilPostedCallRuns(const std::function<void()>& action, int timeoutMs = 10000);

// A worker starter for a page's runs that run out of memory (GUI test
// binaries only): while `*when` holds (always when null), a run's work goes
// to its end, then runs once more, and there its first post to the GUI
// thread fails with std::bad_alloc, as a full heap would fail it. The page
// thus sees all that the run reported, and then that it ran out of memory.
// Otherwise workers start as StartWorker starts them.
WorkerStarter OutOfMemoryAfterWork(const bool* when = nullptr);

// Waits until no operation or worker is alive (bounded).
bool WaitForOperations(int timeoutMs = 10000);

#include <vector>
// Every message logged through wxLog (errors included) since the start.
std::vector<std::string>& LoggedMessages();

// Presses key with Ctrl on window as a user would, through the X server: the
// pointer over it, the keyboard focus in it.
void PressControlKey(wxWindow* window, int key);
// The same with the given modifiers (wxMOD_NONE: the key alone).
void PressKey(wxWindow* window, int key, int modifiers);

// The clipboard's text as another X client (xclip) finds it; empty when
// there is none. The event loop runs while it waits.
std::string ClipboardSeenByXclip();
// The same for the X selection named `selection` ("primary", "clipboard").
std::string SelectionSeenByXclip(const std::string& selection);

// While it lives, every modal dialog is answered with `answer` (wxID_YES,
// wxID_NO, ...) instead of being shown; what each asked is kept.
class ModalAnswers : public wxModalDialogHook {
public:
    struct Asked {
        std::string caption, message;
        long style = 0;  // a message dialog's style (wxNO_DEFAULT, ...)
    };
    explicit ModalAnswers(int answer);
    ~ModalAnswers() override;
    const std::vector<Asked>& Dialogs() const { return asked_; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    int answer_;
    std::vector<Asked> asked_;
};

}  // namespace guitest
