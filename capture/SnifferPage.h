#pragma once

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RunLink.h"
#include "app/SortKeys.h"
#include "app/ToolPage.h"
#include "capture/CaptureLoop.h"
#include "sys/PacketCapture.h"

class FiltersDialog;
class FrameListCtrl;

// What a Sniffer page is built with besides its parent.
struct SnifferPageOptions {
    // The devices offered; the system's (asked when the page is built) when
    // none are given.
    std::optional<std::vector<CaptureDevice>> devices;
    // The kernel buffer of each capture.
    int captureBufferBytes = PacketCapture::kBufferBytes;
};

// Captures Ethernet frames from a chosen device on a worker, lists the
// frames the display filters let through and shows the hex dump of the
// selected one. The page owns its frame store and filters; its runs (a
// capture, or a capture file's load) share them and report through a sink.
class SnifferPage : public ToolPage {
public:
    explicit SnifferPage(wxWindow* book, const SnifferPageOptions& options = SnifferPageOptions());
    ~SnifferPage() override;

    wxChoice* DeviceChoice() const { return deviceChoice_; }
    wxBitmapButton* ClearButton() const { return clearButton_; }
    wxBitmapButton* ScrollButton() const { return scrollButton_; }
    wxBitmapButton* FiltersButton() const { return filtersButton_; }
    wxBitmapButton* StartButton() const { return startButton_; }
    wxListCtrl* FrameList() const;
    wxTextCtrl* DetailView() const { return detailView_; }
    // "N frames lost by the kernel": shown while the latest capture has lost
    // frames, hidden otherwise.
    wxStaticText* LostLabel() const { return lostLabel_; }
    // "N frames", with " from FILE" for an opened capture file.
    wxStaticText* CountLabel() const { return countLabel_; }
    // "X MiB on disk": the size of the program's capture file, shown while
    // there is one.
    wxStaticText* DiskLabel() const { return diskLabel_; }
    FiltersDialog* Filters() const { return filters_; }
    bool AutoScroll() const { return autoScroll_; }
    // Auto-scroll is on and not paused: the user has not scrolled up from
    // the end of the list nor selected an older row since last at the end.
    bool FollowingEnd() const { return autoScroll_ && !scrolledAway_ && !olderSelected_; }
    // Embedded image id the start/stop and scroll buttons show.
    int StartImage() const { return startImage_; }
    int ScrollImage() const { return scrollImage_; }
    // The page's frames and filters.
    CaptureStores& Stores() const { return *stores_; }
    // A run is under way and its device (or file) is open: frames sent from
    // now on are read.
    bool Capturing() const { return run_.Running() && opened_; }
    // A run is under way (it may be ending).
    bool Running() const { return run_.Running(); }

    // Brings the list's row count up to the frame store's (row i shows
    // stored frame i). GUI thread.
    void SyncRows();

    // Writes the stored frames (the selected ones when several rows are
    // selected) to a pcap file on a worker; says why when it cannot. False
    // when the save could not start.
    bool SaveFramesAsPcap(const wxString& path);
    // A save is under way.
    bool Saving() const { return saveRun_.Running(); }
    // Reads a pcap or pcapng file into the list as if captured, on a worker
    // that runs like a capture (Stop ends it); the page says what went wrong
    // with the file once it has been read. False when it could not start.
    bool OpenPcapFile(const wxString& path);

    // The stored frame the list shows at row `item` (rows may be sorted).
    long FrameShownAt(long item) const;

private:
    static std::vector<SortKind> FrameSortKinds();
    void SortFrames(int column, bool ascending);
    void ShowOrder(std::vector<uint32_t> order, long selectedFrame);

    friend class SnifferSink;

    void FillDeviceChoice();
    void SetStartImage(bool capturing);
    // Starts a capture or a load; `endWords`, when given, is what the run
    // leaves to be told when it ends.
    bool StartRun(std::function<void(const StopToken&, const RunPost&)> work,
                  std::shared_ptr<const std::string> endWords = nullptr);
    void RunEnded(const std::string& words);
    // The frames stored so far reach the list.
    void ShowStored();
    void StartCapture();
    void ShowFramesLost(uint64_t lost);
    void ShowDiskUse();
    void FollowOrPause(long rowsBefore);
    void NoteViewPlace(long rows);
    void OnIdle(wxIdleEvent& event);
    void TellUnreadable();

    void OnClear(wxCommandEvent& event);
    void OnScroll(wxCommandEvent& event);
    void OnStartStop(wxCommandEvent& event);
    void OnFilters(wxCommandEvent& event);
    void OnSelect(wxListEvent& event);
    void OnSavePcap();
    void OnOpenPcap();

    const std::shared_ptr<CaptureStores> stores_ = std::make_shared<CaptureStores>();
    const int captureBufferBytes_;
    std::vector<CaptureDevice> devices_;

    wxChoice* deviceChoice_;
    wxBitmapButton* clearButton_;
    wxBitmapButton* scrollButton_;
    wxBitmapButton* filtersButton_;
    wxBitmapButton* startButton_;
    FrameListCtrl* frameList_;
    wxTextCtrl* detailView_;
    wxStaticText* lostLabel_;
    wxStaticText* countLabel_;
    wxStaticText* diskLabel_;
    wxString openedFile_;  // the capture file the frames came from, if any
    FiltersDialog* filters_ = nullptr;

    bool autoScroll_ = true;
    int startImage_ = 205;
    int scrollImage_ = 201;
    RunLink run_;
    RunLink sortRun_;          // a sort of the rows under way
    RunLink saveRun_;          // a save of the frames under way
    bool scrolledAway_ = false;   // the user scrolled up from the end
    bool olderSelected_ = false;  // the user selected a row before the last
    std::vector<std::string> toldUnreadable_;  // files already said to be cut short
    unsigned generation_ = 0;  // counts clears: a sort of cleared rows is dropped
    bool opened_ = false;       // the latest run's device or file is open
    bool stopAsked_ = false;    // the latest run was asked to stop
    long rowsAtStop_ = 0;       // rows listed when it was

    wxDECLARE_EVENT_TABLE();
};

