#pragma once

#include <wx/bmpbuttn.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <vector>

#include "app/ToolPage.h"
#include "capture/FrameRecord.h"
#include "sys/PacketCapture.h"

class FiltersDialog;

// Captures Ethernet frames from a chosen device on a worker thread, lists
// the frames the display filters let through and shows the hex dump of the
// selected one.
class SnifferPage : public ToolPage {
public:
    explicit SnifferPage(wxWindow* book);
    ~SnifferPage() override;

    wxChoice* DeviceChoice() const { return deviceChoice_; }
    wxBitmapButton* ClearButton() const { return clearButton_; }
    wxBitmapButton* ScrollButton() const { return scrollButton_; }
    wxBitmapButton* FiltersButton() const { return filtersButton_; }
    wxBitmapButton* StartButton() const { return startButton_; }
    wxListCtrl* FrameList() const { return frameList_; }
    wxTextCtrl* DetailView() const { return detailView_; }
    // "N frames lost by the kernel": shown while the latest capture has lost
    // frames, hidden otherwise.
    wxStaticText* LostLabel() const { return lostLabel_; }
    FiltersDialog* Filters() const { return filters_; }
    bool AutoScroll() const { return autoScroll_; }
    // Embedded image id the start/stop and scroll buttons show.
    int StartImage() const { return startImage_; }
    int ScrollImage() const { return scrollImage_; }

    // Brings the list's row count up to the frame store's (row i shows
    // stored frame i). GUI thread.
    void SyncRows();

    // Writes the stored frames (the selected ones when several rows are
    // selected) to a pcap file; says why when it cannot.
    bool SaveFramesAsPcap(const wxString& path);
    // Reads a pcap or pcapng file into the list as if captured, on a worker
    // that runs like a capture (Stop ends it); the page says what went wrong
    // with the file once it has been read. False when it could not start.
    bool OpenPcapFile(const wxString& path);

    // Tests: offer these devices instead of the system's.
    void SetDevicesForTests(const std::vector<CaptureDevice>& devices);
    // Tests: the kernel buffer of the next captures.
    void SetCaptureBufferForTests(int bytes) { captureBufferBytes_ = bytes; }

private:
    void FillDeviceChoice();
    void SetStartImage(bool capturing);
    void StartCapture();
    void ShowFramesLost();

    void OnClear(wxCommandEvent& event);
    void OnScroll(wxCommandEvent& event);
    void OnStartStop(wxCommandEvent& event);
    void OnFilters(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnSelect(wxListEvent& event);
    void OnSavePcap();
    void OnOpenPcap();

    wxChoice* deviceChoice_;
    wxBitmapButton* clearButton_;
    wxBitmapButton* scrollButton_;
    wxBitmapButton* filtersButton_;
    wxBitmapButton* startButton_;
    wxListCtrl* frameList_;
    wxTextCtrl* detailView_;
    wxStaticText* lostLabel_;
    FiltersDialog* filters_ = nullptr;

    bool autoScroll_ = true;
    int startImage_ = 205;
    int scrollImage_ = 201;
    std::vector<CaptureDevice> devices_;
    int captureBufferBytes_ = PacketCapture::kBufferBytes;
    // The running capture, and one asked to stop that has not ended yet.
    std::shared_ptr<OperationState> operation_;
    std::shared_ptr<OperationState> stopping_;

    wxDECLARE_EVENT_TABLE();
};

extern SnifferPage* snifferPage;
