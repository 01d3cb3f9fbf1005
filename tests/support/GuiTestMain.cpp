// main() of a GUI test binary: a real wxApp with the real main window, then
// the tests. A wx assertion fails the running test with its message instead
// of opening a dialog.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "app/AdBanner.h"
#include "app/MainFrame.h"
#include "app/Startup.h"
#include "app/ToolPageBook.h"
#include "tests/support/GuiTest.h"

namespace {
MainFrame* frame = nullptr;

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    ADD_FAILURE() << "wx assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
}

// Logged errors go to the test's output, never to a modal box.
class StderrLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override {
        std::fprintf(stderr, "[wxLog] %s\n", static_cast<const char*>(msg.utf8_str()));
        guitest::LoggedMessages().push_back(std::string(msg.utf8_str()));
    }
};

// Set on a worker whose next post to the GUI thread is to fail.
thread_local bool failNextPost = false;

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }

    // Posts (CallAfter) arrive here from any thread: one that a worker was
    // told to fail queues nothing and throws.
    void QueueEvent(wxEvent* event) override {
        if (failNextPost) {
            failNextPost = false;
            delete event;
            throw std::bad_alloc();
        }
        wxApp::QueueEvent(event);
    }
};

// The main window tests are built with: the banner strip asks a closed
// port on this machine, never a name that the system's resolver would look
// up.
MainFrameOptions TestOptions() {
    MainFrameOptions options;
    options.banner.requestAddress = "http://127.0.0.1:9/ads.php?client=tarvelo&version=20&x=728&y=90";
    options.presentNotice = &guitest::RecordNotice;
    options.openWebAddress = &guitest::RecordWebOpen;
    return options;
}
}  // namespace

namespace guitest {
MainFrame* Frame() { return frame; }

WorkerStarter OutOfMemoryAfterWork(const bool* when) {
    return [when](std::function<void(const StopToken&)> work, StopToken token) {
        if (when && !*when) return StartWorker(std::move(work), std::move(token));
        return StartWorker(
            [work = std::move(work)](const StopToken& stop) {
                work(stop);
                failNextPost = true;
                work(stop);
                failNextPost = false;
            },
            std::move(token));
    };
}

MainFrame* FreshFrame() {
    WaitForOperations(20000);
    MainFrame* old = frame;
    frame = CreateMainWindow(TestOptions());
    wxTheApp->SetTopWindow(frame);
    old->Destroy();
    Pump(100);
    return frame;
}
}  // namespace guitest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the GUI (no display?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    delete wxLog::SetActiveTarget(new StderrLog);
    InitLibraries();
    frame = CreateMainWindow(TestOptions());
    wxTheApp->SetTopWindow(frame);
    // Tests find pages through the window (guitest::Page): build every
    // page now, as if each had been shown once. A test of start-up itself
    // asks for a fresh window (guitest::FreshFrame).
    frame->Book()->BuildEveryPage();
    guitest::Pump(200);

    int rc = RUN_ALL_TESTS();

    guitest::WaitForOperations(20000);
    frame->Destroy();
    guitest::Pump(50);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
