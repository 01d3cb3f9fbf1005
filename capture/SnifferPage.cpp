#include "capture/SnifferPage.h"

#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <atomic>
#include <cstring>

#include <wx/filedlg.h>

#include "app/EmbeddedImages.h"
#include "app/GuiThread.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "capture/CaptureLoop.h"
#include "capture/Filters.h"
#include "capture/FiltersDialog.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameFiles.h"
#include "capture/FrameStore.h"

SnifferPage* snifferPage = nullptr;

// Asks the GUI thread to bring the list up to the store's count (once for
// all frames stored meanwhile).
static void RequestRowUpdate();

namespace {
constexpr int kClearId = 10001;
constexpr int kScrollId = 10002;
constexpr int kStartId = 10003;
constexpr int kFiltersId = 10004;
constexpr int kListId = 11000;
constexpr int kTickMs = 200;

// False once the page is gone: a capture still running ends at its next step.
std::atomic<bool> pageAlive{false};
// A row count update is queued for the GUI thread.
std::atomic<bool> rowUpdatePending{false};
// Frames the kernel dropped during the latest capture.
std::atomic<uint64_t> framesLost{0};

// The device list, obtained once, when the first page is built.
std::vector<CaptureDevice>& DeviceList() {
    static std::vector<CaptureDevice> list = ListCaptureDevices();
    return list;
}

// Rows come from the frame store itself, so row i always shows stored
// frame i and a row costs no memory of its own.
class FrameListCtrl : public wxListCtrl {
public:
    FrameListCtrl(wxWindow* parent)
        : wxListCtrl(parent, kListId, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL) {}

protected:
    wxString OnGetItemText(long item, long column) const override {
        if (column == 0) return wxString::Format("%ld", item);
        const FrameRecord* r = TheFrameStore().Lookup(static_cast<std::size_t>(item));
        if (!r) return wxString();
        auto text = [](const char* field, std::size_t size) { return ToWx(field, strnlen(field, size)); };
        switch (column) {
            case 1: return wxString::Format("%d:%02d:%02d", r->time.tm_hour, r->time.tm_min, r->time.tm_sec);
            case 2: return wxString::Format("%d", r->length);
            case 3: return text(r->frameType, sizeof r->frameType);
            case 4: return text(r->protocol, sizeof r->protocol);
            case 5: return text(r->source, sizeof r->source);
            case 6: return text(r->destination, sizeof r->destination);
            case 7: return text(r->information, sizeof r->information);
            default: return wxString();
        }
    }
};

class CaptureOperation : public Operation {
public:
    CaptureOperation(std::string device, int bufferBytes) : device_(std::move(device)), bufferBytes_(bufferBytes) {}

private:
    void Work() override {
        if (device_.empty()) return;
        PacketCapture capture;
        if (!capture.Open(device_, bufferBytes_)) {
            if (capture.Refused()) {
                gui::PostToGui([device = device_] {
                    if (snifferPage)
                        NotifyRefused(snifferPage, Refusal::Capture,
                                      "Linux refused to capture on " + ToWx(device) +
                                          ": this user may not capture network traffic (it needs the "
                                          "capabilities cap_net_raw and cap_net_admin).");
                });
            }
            return;
        }
        // The capture counts as running once the device is open (setting up
        // its buffer takes a moment): a frame sent after that is listed.
        CaptureRun run;
        // The stored frames are their rows: once a batch is in the store,
        // the list learns its new count on the GUI thread, once for all
        // frames stored meanwhile.
        RunCaptureLoop(capture, [this] { return Ended(); }, [] { RequestRowUpdate(); }, framesLost);
    }

    bool Ended() { return ShouldStop() || !pageAlive.load(); }

    std::string device_;
    int bufferBytes_;
};

// Reads a capture file into the list as if its frames had just been
// captured; it runs as a capture does, so Stop ends it early.
class LoadOperation : public Operation {
public:
    explicit LoadOperation(std::string path) : path_(std::move(path)) {}

private:
    void Work() override {
        CaptureRun run;
        const PcapLoadResult result = LoadPcapIntoStore(
            path_, [this] { return ShouldStop() || !pageAlive.load(); }, [] { RequestRowUpdate(); });
        const wxString message = LoadMessage(result, ToWx(path_));
        gui::PostToGui([message] {
            if (!snifferPage) return;
            snifferPage->SyncRows();
            if (!message.empty()) ShowNotice(snifferPage, message);
        });
    }

    static wxString LoadMessage(const PcapLoadResult& r, const wxString& path) {
        switch (r.status) {
            case PcapLoadResult::Status::Loaded:
            case PcapLoadResult::Status::Stopped:
                return wxString();
            case PcapLoadResult::Status::CannotOpen:
                return "Cannot open " + path + " as a pcap or pcapng capture file: " + ToWx(r.error) + ".";
            case PcapLoadResult::Status::NotEthernet:
                return "Cannot open " + path + ": its frames are of the link type \"" + ToWx(r.error) +
                       "\", and the Sniffer decodes Ethernet frames only.";
            case PcapLoadResult::Status::Damaged:
                return wxString::Format(r.read == 1 ? "%zu frame of " : "%zu frames of ", r.read) + path +
                       " were read; the rest of the file is damaged (" + ToWx(r.error) + ").";
            case PcapLoadResult::Status::OtherInterface:
                return wxString::Format(r.read == 1 ? "%zu frame of " : "%zu frames of ", r.read) + path +
                       " were read; the file goes on with frames of another capture interface, which the capture "
                       "library cannot read (" +
                       ToWx(r.error) + ").";
        }
        return wxString();
    }

    std::string path_;
};
}  // namespace

static void RequestRowUpdate() {
    if (rowUpdatePending.exchange(true)) return;
    gui::PostToGui([] {
        rowUpdatePending = false;
        if (snifferPage) snifferPage->SyncRows();
    });
}

wxBEGIN_EVENT_TABLE(SnifferPage, ToolPage)
    EVT_BUTTON(kClearId, SnifferPage::OnClear)
    EVT_BUTTON(kScrollId, SnifferPage::OnScroll)
    EVT_BUTTON(kStartId, SnifferPage::OnStartStop)
    EVT_BUTTON(kFiltersId, SnifferPage::OnFilters)
    EVT_TIMER(ToolPage::kPollTimerId, SnifferPage::OnTimer)
    EVT_LIST_ITEM_SELECTED(kListId, SnifferPage::OnSelect)
wxEND_EVENT_TABLE()

SnifferPage::SnifferPage(wxWindow* book) : ToolPage(book, wxSize(500, 300)) {
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);

    deviceChoice_ = new wxChoice(this, wxID_ANY);
    deviceChoice_->SetToolTip("Select a device");
    top->Add(deviceChoice_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    clearButton_ = new wxBitmapButton(this, kClearId, LoadEmbeddedBitmap(203));
    clearButton_->SetToolTip("Clear list");
    top->Add(clearButton_, 0, wxALL, 5);

    scrollButton_ = new wxBitmapButton(this, kScrollId, LoadEmbeddedBitmap(201));
    scrollButton_->SetToolTip("Now are Always on bottom list");
    top->Add(scrollButton_, 0, wxALL, 5);

    filtersButton_ = new wxBitmapButton(this, kFiltersId, LoadEmbeddedBitmap(204));
    filtersButton_->SetToolTip("Filters...");
    top->Add(filtersButton_, 0, wxALL, 5);

    startButton_ = new wxBitmapButton(this, kStartId, LoadEmbeddedBitmap(205));
    startButton_->SetToolTip("Start capture a network");
    top->Add(startButton_, 0, wxALL, 5);

    lostLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    lostLabel_->SetForegroundColour(wxColour(200, 0, 0));
    lostLabel_->Hide();
    top->Insert(1, lostLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    root->Add(top, 0, wxEXPAND, 5);

    auto* results = new wxStaticBoxSizer(wxVERTICAL, this, "Results");
    wxStaticBox* box = results->GetStaticBox();
    frameList_ = new FrameListCtrl(box);
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"No.", 40},          {"Time", 70},        {"Length", 50},        {"Frame Type", 90},
                   {"Protocol", 70},     {"Source", 140},     {"Destination", 140},  {"Information", 200}};
    for (int i = 0; i < 8; ++i) frameList_->InsertColumn(i, columns[i].heading, wxLIST_FORMAT_LEFT, columns[i].width);
    results->Add(frameList_, 1, wxEXPAND | wxALL, 5);
    EnableListCopy(frameList_);
    AddListMenuItem(frameList_, "Save frames as pcap...", [this] { OnSavePcap(); });
    AddListMenuItem(frameList_, "Open pcap...", [this] { OnOpenPcap(); });

    detailView_ = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    detailView_->SetFont(wxFont(8, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Courier New"));
    results->Add(detailView_, 1, wxEXPAND | wxALL, 5);
    root->Add(results, 1, wxEXPAND | wxALL, 5);

    StoreLock::Create();
    pageAlive = true;
    devices_ = DeviceList();
    FillDeviceChoice();

    SetSizer(root);
    Layout();
}

SnifferPage::~SnifferPage() {
    PollTimer().Stop();
    // A running capture ends at its next step: it finds the page gone.
    if (operation_) operation_->stopRequest = true;
    snifferPage = nullptr;
    pageAlive = false;
    StoreLock::Destroy();
    if (CaptureIdle()) TheFrameStore().Clear();
}

void SnifferPage::FillDeviceChoice() {
    deviceChoice_->Clear();
    for (const CaptureDevice& d : devices_) deviceChoice_->Append(ToWx(d.description.empty() ? d.name : d.description));
    // The interface that carries the traffic, not whatever came last.
    const int chosen = ChooseDefaultDevice(devices_);
    if (chosen >= 0) deviceChoice_->SetSelection(chosen);
}

void SnifferPage::SetDevicesForTests(const std::vector<CaptureDevice>& devices) {
    devices_ = devices;
    FillDeviceChoice();
}

void SnifferPage::SetStartImage(bool capturing) {
    startImage_ = capturing ? 206 : 205;
    startButton_->SetBitmapLabel(LoadEmbeddedBitmap(startImage_));
    startButton_->SetToolTip(capturing ? "Stop Now!" : "Start capture a network");
}

void SnifferPage::SyncRows() {
    const long count = static_cast<long>(TheFrameStore().Count());
    if (count != frameList_->GetItemCount()) frameList_->SetItemCount(count);
}

void SnifferPage::OnStartStop(wxCommandEvent&) {
    // A capture asked to stop has not ended yet: the click does nothing.
    const bool idle = CaptureIdle() && !(stopping_ && !stopping_->finished);
    if (idle) {
        StartPolling(kTickMs);
        StartCapture();
        return;
    }
    if (operation_) {
        operation_->stopRequest = true;
        stopping_ = std::move(operation_);
    }
}

void SnifferPage::StartCapture() {
    SetStartImage(true);
    // Started a moment ago and not yet running its loop.
    if (operation_ && !operation_->finished) return;
    operation_.reset();
    std::string device;
    const int n = deviceChoice_->GetSelection();
    if (n >= 0 && static_cast<std::size_t>(n) < devices_.size()) device = devices_[static_cast<std::size_t>(n)].name;
    auto* op = new CaptureOperation(device, captureBufferBytes_);
    std::shared_ptr<OperationState> state = op->State();
    framesLost = 0;
    ShowFramesLost();
    if (!StartOperation(op)) return;  // the next tick puts the button back
    operation_ = std::move(state);
}

void SnifferPage::ShowFramesLost() {
    const uint64_t lost = framesLost.load();
    if (lost == 0) {
        if (lostLabel_->IsShown()) {
            lostLabel_->Hide();
            Layout();
        }
        return;
    }
    const wxString text = wxString::Format("%llu frames lost by the kernel", static_cast<unsigned long long>(lost));
    if (lostLabel_->GetLabel() != text) lostLabel_->SetLabel(text);
    if (!lostLabel_->IsShown()) {
        lostLabel_->Show();
        Layout();
    }
}

void SnifferPage::OnTimer(wxTimerEvent&) {
    ShowFramesLost();
    const bool ended =
        CaptureIdle() && !(operation_ && !operation_->finished) && !(stopping_ && !stopping_->finished);
    if (ended) {
        // Also a run that ended by itself (no device, open failure): the
        // page forgets it, so that the next click starts a new one.
        operation_.reset();
        stopping_.reset();
        SetStartImage(false);
        PollTimer().Stop();
        return;
    }
    const long count = frameList_->GetItemCount();
    if (autoScroll_ && count > 0) frameList_->EnsureVisible(count - 1);
}

void SnifferPage::OnScroll(wxCommandEvent&) {
    autoScroll_ = !autoScroll_;
    scrollImage_ = autoScroll_ ? 201 : 202;
    scrollButton_->SetBitmapLabel(LoadEmbeddedBitmap(scrollImage_));
    scrollButton_->SetToolTip(autoScroll_ ? "Now are Always on bottom list"
                                          : "Now are Staying at current position in list");
}

void SnifferPage::OnClear(wxCommandEvent&) {
    // Rows are views of the stored frames: emptying both under the lock keeps
    // them paired while a capture goes on storing.
    {
        StoreLockHold hold;
        TheFrameStore().Clear();
        frameList_->DeleteAllItems();
    }
    detailView_->Clear();
}

void SnifferPage::OnFilters(wxCommandEvent&) {
    if (!filters_) filters_ = new FiltersDialog(this);
    filters_->Show();
    filters_->Raise();
}

void SnifferPage::OnSelect(wxListEvent&) {
    const long i = frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (i < 0) return;
    std::optional<std::string> dump;
    {
        StoreLockHold hold;
        if (!hold.Held() && !CaptureIdle()) return;
        const FrameRecord* r = TheFrameStore().Lookup(static_cast<std::size_t>(i));
        if (!r || r->length <= 0 || !r->bytes) return;
        dump = HexDump(r->bytes.get(), static_cast<std::size_t>(r->length));
    }
    if (dump) detailView_->SetValue(wxString::FromAscii(dump->c_str()));
}

bool SnifferPage::SaveFramesAsPcap(const wxString& path) {
    // Several rows selected: those; otherwise every stored frame.
    std::vector<std::size_t> rows;
    if (frameList_->GetSelectedItemCount() > 1)
        for (long i = frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = frameList_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(static_cast<std::size_t>(i));
    const PcapSaveResult r = SaveStoreAsPcap(std::string(path.utf8_str()), rows);
    if (!r.ok) ShowNotice(this, "Cannot save the frames to " + path + " (" + ToWx(r.error) + ").");
    return r.ok;
}

bool SnifferPage::OpenPcapFile(const wxString& path) {
    const bool idle = CaptureIdle() && !(operation_ && !operation_->finished) && !(stopping_ && !stopping_->finished);
    if (!idle) {
        ShowNotice(this, "Stop the capture before opening a capture file.");
        return false;
    }
    operation_.reset();
    stopping_.reset();
    auto* op = new LoadOperation(std::string(path.utf8_str()));
    std::shared_ptr<OperationState> state = op->State();
    SetStartImage(true);
    StartPolling(kTickMs);
    if (!StartOperation(op)) return false;  // the next tick puts the button back
    operation_ = std::move(state);
    return true;
}

void SnifferPage::OnSavePcap() {
    wxFileDialog dialog(this, "Save frames as pcap", wxEmptyString, "frames.pcap",
                        "pcap files (*.pcap)|*.pcap|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) SaveFramesAsPcap(dialog.GetPath());
}

void SnifferPage::OnOpenPcap() {
    wxFileDialog dialog(this, "Open pcap", wxEmptyString, wxEmptyString,
                        "Capture files (*.pcap;*.pcapng;*.cap)|*.pcap;*.pcapng;*.cap|All files|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) OpenPcapFile(dialog.GetPath());
}

wxWindow* CreateSnifferPage(wxWindow* book) { return CreateToolPage(book, snifferPage); }
