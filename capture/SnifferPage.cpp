#include "capture/SnifferPage.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/ListLook.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "capture/FiltersDialog.h"
#include "capture/FrameDecoder.h"
#include "capture/FrameFiles.h"
#include "sys/CaptureSpool.h"


namespace {
constexpr int kClearId = 10001;
constexpr int kScrollId = 10002;
constexpr int kStartId = 10003;
constexpr int kFiltersId = 10004;
constexpr int kListId = 11000;
}  // namespace

// The text of a decoded frame's column (1 to 7; the number is the row's).
std::string FrameColumnText(const FrameRecord& r, int column) {
    auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
    char buf[32];
    switch (column) {
        case 1:
            std::snprintf(buf, sizeof buf, "%d:%02d:%02d", r.time.tm_hour, r.time.tm_min, r.time.tm_sec);
            return buf;
        case 2:
            std::snprintf(buf, sizeof buf, "%d", r.length);
            return buf;
        case 3: return text(r.frameType, sizeof r.frameType);
        case 4: return text(r.protocol, sizeof r.protocol);
        case 5: return text(r.source, sizeof r.source);
        case 6: return text(r.destination, sizeof r.destination);
        case 7: return text(r.information, sizeof r.information);
        default: return std::string();
    }
}

// Rows come from the frame store itself, so row i always shows stored
// frame i and a row costs no memory of its own. The columns of a row are
// decoded from its stored bytes when the list draws it.
class FrameListCtrl : public wxListCtrl {
public:
    FrameListCtrl(wxWindow* parent, std::shared_ptr<FrameStore> frames)
        : wxListCtrl(parent, kListId, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VIRTUAL),
          frames_(std::move(frames)) {}

    // The store was cleared: a row number now names another frame.
    void Forget() {
        decodedRow_ = -1;
        order_.clear();
    }

    // Shows the first order.size() rows in this order of stored frames
    // (the rest after them as they arrived); empty: every frame as it
    // arrived. Sorting is a view: the store keeps its order.
    void SetOrder(std::vector<uint32_t> order) {
        order_ = std::move(order);
        decodedRow_ = -1;
        Refresh();
    }
    // The stored frame the row at `item` shows, and back (-1: none).
    long FrameOf(long item) const {
        return item >= 0 && static_cast<std::size_t>(item) < order_.size() ? order_[static_cast<std::size_t>(item)]
                                                                            : item;
    }
    long ItemOf(long frame) const {
        if (frame < 0 || order_.empty() || static_cast<std::size_t>(frame) >= order_.size()) return frame;
        for (std::size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == frame) return static_cast<long>(i);
        return -1;
    }

protected:
    wxString OnGetItemText(long row, long column) const override {
        const long item = FrameOf(row);
        if (column == 0) return wxString::Format("%ld", item);
        // The list asks for a row's columns one after the other.
        if (item != decodedRow_) {
            decodedRow_ = -1;
            if (!frames_->Record(static_cast<std::size_t>(item), decoded_)) {
                // A file cut short since it was opened: the page says so.
                if (onUnreadable_) const_cast<FrameListCtrl*>(this)->CallAfter(onUnreadable_);
                return wxString();
            }
            decodedRow_ = item;
        }
        return ToWx(FrameColumnText(decoded_, static_cast<int>(column)));
    }

public:
    std::function<void()> onUnreadable_;

private:
    std::shared_ptr<FrameStore> frames_;
    std::vector<uint32_t> order_;
    mutable long decodedRow_ = -1;
    mutable FrameRecord decoded_;
};

// A run's reports, posted to the page. Stored frames reach the list as the
// run's latest state, all of them at once: under a flood the list is
// redrawn once a tick of the run, not once a read.
class SnifferSink : public CaptureSink {
public:
    SnifferSink(SnifferPage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    void Started() override {
        post_([page = page_] { page->opened_ = true; });
    }
    void Stored(std::size_t) override {
        post_.Latest([page = page_] { page->ShowStored(); });
    }
    void Lost(uint64_t frames) override {
        post_([page = page_, frames] { page->ShowFramesLost(frames); });
    }
    void Refused(const std::string& device) override {
        post_([page = page_, device] {
            const wxString what = "Linux refused to capture on " + ToWx(device) +
                                  ": this user may not capture network traffic (it needs the capabilities "
                                  "cap_net_raw and cap_net_admin, which only the helper tarvelo-privd may hold).";
            // Every refused Start says so; the remedy is spelt out once.
            if (!NotifyRefused(page, Refusal::Capture, what))
                ShowNotice(page, Notice{PageTitle(page) + ": Privilege Needed",
                                        what + "\n\nThe first such notice told how to get the privilege.", {}});
        });
    }
    void DiskStopped(const std::string& why) override {
        post_([page = page_, why] {
            page->SyncRows();
            ShowNotice(page, "The capture stopped: " + ToWx(why) + ". The frames captured so far are kept.");
        });
    }
    void OutOfMemory() override {
        post_([page = page_] {
            page->SyncRows();
            ShowNotice(page, "Memory ran out: the capture stopped. The frames captured so far are kept.");
        });
    }
private:
    SnifferPage* page_;
    RunPost post_;
};

wxBEGIN_EVENT_TABLE(SnifferPage, ToolPage)
    EVT_BUTTON(kClearId, SnifferPage::OnClear)
    EVT_BUTTON(kScrollId, SnifferPage::OnScroll)
    EVT_BUTTON(kStartId, SnifferPage::OnStartStop)
    EVT_BUTTON(kFiltersId, SnifferPage::OnFilters)
    EVT_LIST_ITEM_SELECTED(kListId, SnifferPage::OnSelect)
    EVT_IDLE(SnifferPage::OnIdle)
wxEND_EVENT_TABLE()

SnifferPage::SnifferPage(wxWindow* book, const SnifferPageOptions& options)
    : ToolPage(book, wxSize(500, 300)),
      captureBufferBytes_(options.captureBufferBytes),
      devices_(options.devices ? *options.devices : ListCaptureDevices()) {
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
    // How many frames the list holds, and from which file when one was
    // opened: beside the device choice.
    countLabel_ = new wxStaticText(this, wxID_ANY, "0 frames");
    countLabel_->SetToolTip("Frames in the list");
    top->Insert(1, countLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Captured frames are kept on disk, not in memory: how much, beside
    // the count of frames lost.
    diskLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    diskLabel_->SetToolTip("Size of the capture file the frames are kept in");
    diskLabel_->Hide();
    top->Insert(2, diskLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    root->Add(top, 0, wxEXPAND, 5);

    auto* results = new wxStaticBoxSizer(wxVERTICAL, this, "Results");
    wxStaticBox* box = results->GetStaticBox();
    frameList_ = new FrameListCtrl(box, std::shared_ptr<FrameStore>(stores_, &stores_->frames));
    const struct {
        const char* heading;
        int width;
    } columns[] = {{"No.", 40},          {"Time", 70},        {"Length", 50},        {"Frame Type", 90},
                   {"Protocol", 70},     {"Source", 140},     {"Destination", 140},  {"Information", 200}};
    for (int i = 0; i < 8; ++i) frameList_->InsertColumn(i, columns[i].heading, wxLIST_FORMAT_LEFT, columns[i].width);
    PresentList(frameList_, "sniffer", FrameSortKinds(),
                [this](int column, bool ascending) { SortFrames(column, ascending); });
    results->Add(frameList_, 1, wxEXPAND | wxALL, 5);
    EnableListCopy(frameList_);
    AddListMenuItem(frameList_, "Save frames as pcap...", [this] { OnSavePcap(); });
    AddListMenuItem(frameList_, "Open pcap...", [this] { OnOpenPcap(); });

    detailView_ = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    // Fixed-width text as large as the list's, so the dump reads as easily.
    detailView_->SetFont(wxFont(std::max(8, frameList_->GetFont().GetPointSize()), wxFONTFAMILY_TELETYPE,
                                wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Courier New"));
    results->Add(detailView_, 1, wxEXPAND | wxALL, 5);
    root->Add(results, 1, wxEXPAND | wxALL, 5);

    frameList_->onUnreadable_ = [this] { TellUnreadable(); };
    FillDeviceChoice();
    SetSizer(root);
    Layout();
    // Capture files left behind by a run that was killed go now, off the
    // GUI thread.
    StartWorker([](const StopToken&) { RemoveStaleCaptureFilesOnce(CaptureCacheFolder()); });
}

SnifferPage::~SnifferPage() {
    // A run still under way ends at its next step; what it posts is dropped.
    run_.Abandon();
    sortRun_.Abandon();
    // The program's capture file goes with the page, and a run still
    // ending stores nothing more.
    stores_->frames.Close();
}

wxListCtrl* SnifferPage::FrameList() const { return frameList_; }

std::vector<SortKind> SnifferPage::FrameSortKinds() {
    return {SortKind::Number, SortKind::Number, SortKind::Number,  SortKind::Text,
            SortKind::Text,   SortKind::Address, SortKind::Address, SortKind::Text};
}

long SnifferPage::FrameShownAt(long item) const { return frameList_->FrameOf(item); }

void SnifferPage::SortFrames(int column, bool ascending) {
    const long selected = frameList_->FrameOf(frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    if (column <= 1) {
        // No. and Time: the order frames arrived in.
        sortRun_.Abandon();
        std::vector<uint32_t> order;
        if (!ascending) {
            order.resize(static_cast<std::size_t>(frameList_->GetItemCount()));
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(order.size() - 1 - i);
        }
        ShowOrder(std::move(order), selected);
        return;
    }
    // The columns are decoded from the stored bytes: a hundred thousand
    // frames take longer than the window may wait, so a worker sorts and
    // the list shows the order when it is ready.
    const std::size_t count = static_cast<std::size_t>(frameList_->GetItemCount());
    sortRun_.Start([this, column, ascending, count, generation = generation_, stores = stores_](
                       const StopToken& stop, const RunPost& post) {
        std::vector<std::string> keys(count);
        FrameRecord r;
        for (std::size_t i = 0; i < count; ++i) {
            if ((i & 1023) == 0 && stop.StopRequested()) return;
            if (!stores->frames.Record(i, r)) return;  // cleared meanwhile
            keys[i] = FrameColumnText(r, column);
        }
        std::vector<uint32_t> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
        const SortKind kind = FrameSortKinds()[static_cast<std::size_t>(column)];
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int c = CompareCells(kind, keys[a], keys[b]);
            return ascending ? c < 0 : c > 0;
        });
        post([this, generation, order = std::move(order)]() mutable {
            if (generation != generation_) return;
            const long selected =
                frameList_->FrameOf(frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
            ShowOrder(std::move(order), selected);
        });
    });
}

void SnifferPage::ShowOrder(std::vector<uint32_t> order, long selectedFrame) {
    frameList_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    frameList_->SetOrder(std::move(order));
    // The hex dump keeps showing the selected frame, wherever it now stands.
    const long item = frameList_->ItemOf(selectedFrame);
    if (selectedFrame >= 0 && item >= 0) {
        frameList_->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        frameList_->EnsureVisible(item);
    }
}

void SnifferPage::FillDeviceChoice() {
    deviceChoice_->Clear();
    for (const CaptureDevice& d : devices_) deviceChoice_->Append(ToWx(d.description.empty() ? d.name : d.description));
    // The interface that carries the traffic, not whatever came last.
    const int chosen = ChooseDefaultDevice(devices_);
    if (chosen >= 0) deviceChoice_->SetSelection(chosen);
}

void SnifferPage::SetStartImage(bool capturing) {
    startImage_ = capturing ? 206 : 205;
    startButton_->SetBitmapLabel(LoadEmbeddedBitmap(startImage_));
    startButton_->SetToolTip(capturing ? "Stop Now!" : "Start capture a network");
}

void SnifferPage::SyncRows() {
    long count = static_cast<long>(stores_->frames.Count());
    // Frames stored after a stop was asked for are not listed.
    if (stopAsked_) count = std::min(count, rowsAtStop_);
    if (count != frameList_->GetItemCount()) {
        frameList_->SetItemCount(count);
        ListRowsChanged(frameList_);
    }
    wxString text = wxString::Format(count == 1 ? "%ld frame" : "%ld frames", count);
    if (!openedFile_.empty()) text += " from " + openedFile_;
    if (countLabel_->GetLabel() != text) {
        // Under a flood the count changes on each showing of rows: the page
        // is laid out again only when the label's size changed with it.
        const wxSize size = countLabel_->GetBestSize();
        countLabel_->SetLabel(text);
        if (countLabel_->GetBestSize() != size) Layout();
    }
    ShowDiskUse();
}

void SnifferPage::ShowDiskUse() {
    const uint64_t bytes = stores_->frames.BytesOnDisk();
    const bool show = bytes > 0;
    if (show) {
        const wxString text = wxString::Format("%.1f MiB on disk", static_cast<double>(bytes) / (1 << 20));
        if (diskLabel_->GetLabel() != text) diskLabel_->SetLabel(text);
    }
    if (diskLabel_->IsShown() != show) {
        diskLabel_->Show(show);
        Layout();
    }
}

void SnifferPage::TellUnreadable() {
    std::string path;
    if (!stores_->frames.TakeReadFailure(&path)) return;
    if (std::find(toldUnreadable_.begin(), toldUnreadable_.end(), path) != toldUnreadable_.end()) return;
    toldUnreadable_.push_back(path);
    ShowNotice(this, "The capture file " + ToWx(path) +
                         " was cut short or changed since it was opened: its frames can no longer be read.");
}

void SnifferPage::OnStartStop(wxCommandEvent&) {
    if (!run_.Running()) {
        StartCapture();
        return;
    }
    // A capture asked to stop has not ended yet (it does within a read's
    // wait): the click does nothing.
    if (stopAsked_) return;
    SyncRows();
    rowsAtStop_ = frameList_->GetItemCount();
    stopAsked_ = true;
    run_.Stop();
    SetStartImage(false);
}

bool SnifferPage::StartRun(std::function<void(const StopToken&, const RunPost&)> work,
                           std::shared_ptr<const std::string> endWords) {
    opened_ = false;
    stopAsked_ = false;
    SetStartImage(true);
    const bool started = run_.Start(std::move(work), [this, endWords](RunEnd) { RunEnded(endWords ? *endWords : ""); });
    if (!started) SetStartImage(false);
    return started;
}

void SnifferPage::RunEnded(const std::string& words) {
    // Also a run that ended by itself (no device, open failure): the next
    // click starts a new one.
    SyncRows();
    SetStartImage(false);
    if (!words.empty()) ShowNotice(this, ToWx(words));
}

void SnifferPage::StartCapture() {
    std::string device;
    const int n = deviceChoice_->GetSelection();
    if (n >= 0 && static_cast<std::size_t>(n) < devices_.size()) device = devices_[static_cast<std::size_t>(n)].name;
    ShowFramesLost(0);
    openedFile_.clear();
    StartRun([this, device, bufferBytes = captureBufferBytes_, stores = stores_](const StopToken& stop,
                                                                               const RunPost& post) {
        SnifferSink sink(this, post);
        RunCapture(device, bufferBytes, *stores, stop, sink);
    });
}

void SnifferPage::ShowFramesLost(uint64_t lost) {
    if (lost == 0) {
        if (lostLabel_->IsShown()) {
            lostLabel_->Hide();
            Layout();
        }
        return;
    }
    const wxString text = ToWx(FramesLostText(lost));
    if (lostLabel_->GetLabel() != text) lostLabel_->SetLabel(text);
    if (!lostLabel_->IsShown()) {
        lostLabel_->Show();
        Layout();
    }
}

void SnifferPage::ShowStored() {
    const long rowsBefore = frameList_->GetItemCount();
    SyncRows();
    FollowOrPause(rowsBefore);
}

// Between two showings of rows the user may scroll away from the end or
// back to it: auto-scroll pauses or takes up as the next rows will find it.
void SnifferPage::OnIdle(wxIdleEvent& event) {
    event.Skip();
    if (run_.Running()) NoteViewPlace(frameList_->GetItemCount());
}

// As Wireshark does: scrolling up from the end, or selecting an older row,
// pauses auto-scroll; scrolling back to the end (or selecting the last row)
// takes it up again.
void SnifferPage::FollowOrPause(long rowsBefore) {
    if (frameList_->GetItemCount() <= 0) return;
    NoteViewPlace(rowsBefore);
    if (FollowingEnd()) frameList_->EnsureVisible(frameList_->GetItemCount() - 1);
}

// A view that does not show the last of `rows` rows pauses auto-scroll; one
// that shows it again takes it up.
void SnifferPage::NoteViewPlace(long rows) {
    if (frameList_->GetItemCount() <= 0) return;
    const long top = frameList_->GetTopItem();
    const long perPage = frameList_->GetCountPerPage();
    // (A list not laid out yet shows no page: taken as at the end.)
    const bool atEnd = rows <= 0 || perPage <= 0 || top + perPage >= rows;
    if (!atEnd) {
        scrolledAway_ = true;
    } else if (scrolledAway_) {
        scrolledAway_ = false;
        olderSelected_ = false;
    }
}

void SnifferPage::OnScroll(wxCommandEvent&) {
    autoScroll_ = !autoScroll_;
    // Turned on: follow the end from here, wherever the view was.
    scrolledAway_ = olderSelected_ = false;
    if (autoScroll_ && frameList_->GetItemCount() > 0) frameList_->EnsureVisible(frameList_->GetItemCount() - 1);
    scrollImage_ = autoScroll_ ? 201 : 202;
    scrollButton_->SetBitmapLabel(LoadEmbeddedBitmap(scrollImage_));
    scrollButton_->SetToolTip(autoScroll_ ? "Now are Always on bottom list"
                                          : "Now are Staying at current position in list");
}

void SnifferPage::OnClear(wxCommandEvent&) {
    // Rows are views of the stored frames: emptying both under the lock keeps
    // them paired while a capture goes on storing.
    {
        StoreLockHold hold(stores_->lock);
        stores_->frames.Clear();
        frameList_->Forget();
        frameList_->DeleteAllItems();
        ++generation_;
    }
    toldUnreadable_.clear();
    scrolledAway_ = olderSelected_ = false;
    detailView_->Clear();
    openedFile_.clear();
    SyncRows();
}

void SnifferPage::OnFilters(wxCommandEvent&) {
    if (!filters_) filters_ = new FiltersDialog(this, std::shared_ptr<FilterStore>(stores_, &stores_->filters));
    filters_->Show();
    filters_->Raise();
}

void SnifferPage::OnSelect(wxListEvent&) {
    const long item = frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const long i = frameList_->FrameOf(item);
    if (i < 0) return;
    // A row before the last pauses auto-scroll; the last takes it up again.
    olderSelected_ = item + 1 < frameList_->GetItemCount();
    StoredFrame f;
    const FrameStore::Read read = stores_->frames.ReadFrame(static_cast<std::size_t>(i), &f);
    if (read == FrameStore::Read::Unreadable) {
        detailView_->Clear();
        TellUnreadable();
        return;
    }
    if (read != FrameStore::Read::Ok || f.length == 0) return;
    const std::optional<std::string> dump = HexDump(f.bytes, f.length);
    if (dump) detailView_->SetValue(wxString::FromAscii(dump->c_str()));
}

bool SnifferPage::SaveFramesAsPcap(const wxString& path) {
    // Several rows selected: those; otherwise every stored frame.
    std::vector<std::size_t> rows;
    if (frameList_->GetSelectedItemCount() > 1)
        for (long i = frameList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = frameList_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(static_cast<std::size_t>(frameList_->FrameOf(i)));
    std::sort(rows.begin(), rows.end());  // a file keeps the order of capture
    if (saveRun_.Running()) {
        ShowNotice(this, "The frames are being saved already: wait until that save ends.");
        return false;
    }
    // Reading the frames back and writing them takes the disk's time: a
    // worker does it, and the page hears only of a failure.
    const bool started = saveRun_.Start([this, file = FromWx(path), rows = std::move(rows), stores = stores_](
                                            const StopToken&, const RunPost& post) {
        const PcapSaveResult r = SaveStoreAsPcap(stores->frames, file, rows);
        if (!r.ok)
            post([this, file, error = r.error] {
                ShowNotice(this, "Cannot save the frames to " + ToWx(file) + " (" + ToWx(error) + ").");
            });
    });
    if (!started) ShowNotice(this, "Cannot save the frames to " + path + " (no worker could be started).");
    return started;
}

bool SnifferPage::OpenPcapFile(const wxString& path) {
    if (run_.Running()) {
        ShowNotice(this, "Stop the capture before opening a capture file.");
        return false;
    }
    openedFile_ = wxFileName(path).GetFullName();
    // What went wrong with the file, if anything: told when the load ends.
    auto words = std::make_shared<std::string>();
    return StartRun(
        [this, file = FromWx(path), stores = stores_, words](const StopToken& stop, const RunPost& post) {
            SnifferSink sink(this, post);
            *words = PcapLoadMessage(LoadPcapFile(file, *stores, stop, sink), file);
        },
        words);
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

wxWindow* CreateSnifferPage(wxWindow* book) { return new SnifferPage(book); }
