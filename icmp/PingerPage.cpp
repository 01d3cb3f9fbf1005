#include "icmp/PingerPage.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/ListLook.h"
#include "app/PageKeys.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "icmp/PingRun.h"
#include "sys/IcmpSocket.h"


namespace {
constexpr int kPingButtonId = 10001;
const char* const kIdleLabel = "Ping Now!";
const char* const kBusyLabel = "Stop!";
}  // namespace

// Carries what a run writes to the page, on the GUI thread. Once the page
// has asked the run to stop, its labels and rows are no longer changed (the
// page has written the break text and given the button back).
class PingerPage::Sink : public PingSink {
public:
    Sink(PingerPage* page, RunPost post) : page_(page), post_(std::move(post)) {}

    void SetAddress(const std::string& text) override { SetLabel(&PingerPage::addressLabel_, "Address: " + text); }
    void SetResults(const std::string& text) override { SetLabel(&PingerPage::resultsLabel_, "Final Results: " + text); }
    // The run's end gives the button back.
    void SetBusy(bool busy) override {
        if (!busy) return;
        post_([page = page_, post = post_] {
            if (!post.StopRequested()) page->pingButton_->SetLabel(kBusyLabel);
        });
    }
    void SocketRefused() override {
        post_([page = page_] {
            NotifyRefused(page, Refusal::RawSocket,
                          ToWx("Linux refused this user an ICMP socket: " + IcmpSocketRefusedReason() +
                               ", so nothing can be pinged."));
        });
    }
    void ClearRows() override {
        post_([page = page_] { page->results_->DeleteAllItems(); });
    }
    void AddRow(const PingRow& row) override {
        post_([page = page_, row, post = post_] {
            if (post.StopRequested()) return;
            wxListCtrl* list = page->results_;
            const long at = AppendListRow(list, ToWx(row.from));
            list->SetItem(at, 1, ToWx(RowBytesText(row)));
            list->SetItem(at, 2, ToWx(RowTimeText(row)));
            list->SetItem(at, 3, ToWx(RowTtlText(row)));
        });
    }

private:
    // Every reply sets the address label: lay the page out only when the
    // text changes.
    void SetLabel(wxStaticText* PingerPage::*label, const std::string& text) {
        post_([page = page_, label, text = ToWx(text), post = post_] {
            if (post.StopRequested() || (page->*label)->GetLabel() == text) return;
            (page->*label)->SetLabel(text);
            page->Layout();
        });
    }

    PingerPage* page_;  // reached only through posts, which the link drops once the page is gone
    RunPost post_;
};

namespace {

wxStaticText* NewLabel(wxWindow* parent, const char* text) {
    return new wxStaticText(parent, wxID_ANY, text);
}

}  // namespace

wxBEGIN_EVENT_TABLE(PingerPage, ToolPage)
    EVT_BUTTON(kPingButtonId, PingerPage::OnPing)
wxEND_EVENT_TABLE()

PingerPage::PingerPage(wxWindow* book, const PingerPageOptions& pageOptions)
    : ToolPage(book, wxSize(572, 490)), run_(pageOptions.startWorker) {
    run_.OnOutOfMemory(this);  // the run's end gives the button back
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    target_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                             wxDefaultValidator, "text");
    target_->SetMaxLength(100);
    target_->SetToolTip("Enter here hostname or IP address, to check Ping");
    top->Add(target_, 10, wxALL, 5);
    pingButton_ = new wxButton(this, kPingButtonId, kIdleLabel);
    pingButton_->SetToolTip("Ping this Address!");
    BindActionKeys(this, {target_}, pingButton_, kBusyLabel);
    top->Add(pingButton_, 0, wxALL, 5);
    root->Add(top, 0, wxTOP | wxEXPAND, 5);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    options->Add(NewLabel(this, "Options:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    options->Add(NewLabel(this, "Loops"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    loops_ = new wxTextCtrl(this, wxID_ANY, "4", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE, wxDefaultValidator,
                            "text");
    loops_->SetMaxLength(6);
    loops_->SetToolTip("How much Loops in Ping");
    options->Add(loops_, 0, wxALL, 5);
    options->Add(NewLabel(this, "Data Size"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    dataSize_ = new wxTextCtrl(this, wxID_ANY, "32", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                               wxDefaultValidator, "text");
    dataSize_->SetMaxLength(6);
    dataSize_->SetToolTip("How much Size of Data to Send");
    options->Add(dataSize_, 0, wxALL, 5);
    root->Add(options, 0, wxEXPAND, 5);

    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Results");
    results_ = new wxListCtrl(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
    results_->InsertColumn(0, "Reply from", wxLIST_FORMAT_LEFT, 150);
    results_->InsertColumn(1, "Bytes", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(2, "Time", wxLIST_FORMAT_LEFT, 100);
    results_->InsertColumn(3, "TTL", wxLIST_FORMAT_LEFT, 100);
    PresentList(results_, "pinger", {SortKind::Address, SortKind::Number, SortKind::Number, SortKind::Number});
    EnableListCopy(results_);
    box->Add(results_, 1, wxEXPAND);
    root->Add(box, 1, wxEXPAND | wxALL, 5);

    addressLabel_ = NewLabel(this, "Address: -");
    root->Add(addressLabel_, 0, wxALL, 5);
    resultsLabel_ = NewLabel(this, "Final Results: -");
    root->Add(resultsLabel_, 0, wxALL, 5);

    SetSizer(root);
    Layout();
}

void PingerPage::OnPing(wxCommandEvent&) {
    if (RunUnderWay()) {
        // Every wait of the worker wakes at once; the button is back now.
        run_.Stop();
        stopAsked_ = true;
        pingButton_->SetLabel(kIdleLabel);
        resultsLabel_->SetLabel("Final Results: -Break-");
        Layout();
        return;
    }
    StartRun();
}

void PingerPage::StartRun() {
    int loops = ReadFieldNumber(FromWx(loops_->GetValue()));
    int dataSize = ReadFieldNumber(FromWx(dataSize_->GetValue()));
    CorrectPingSettings(loops, dataSize);
    // The fields show the values the run takes.
    const wxString loopsText = wxString::Format("%d", loops);
    const wxString dataSizeText = wxString::Format("%d", dataSize);
    if (loops_->GetValue() != loopsText) loops_->ChangeValue(loopsText);
    if (dataSize_->GetValue() != dataSizeText) dataSize_->ChangeValue(dataSizeText);

    // A stopped run still finishing is abandoned: its writes are dropped,
    // its last "Ping Now!" too. The button shows the new run's state, idle
    // until its target is resolved, so a run whose Open fails leaves it right.
    run_.Abandon();
    stopAsked_ = false;
    pingButton_->SetLabel(kIdleLabel);
    const bool started = run_.Start(
        [this, target = FromWx(target_->GetValue()), loops, dataSize](const StopToken& stop, const RunPost& post) {
            Sink sink(this, post);
            RunPing(target, loops, dataSize, sink, stop);
        },
        [this](RunEnd) { pingButton_->SetLabel(kIdleLabel); });
    if (!started) ShowNotice(this, "Cannot create operation for checking ping!");
}

wxWindow* CreatePingerPage(wxWindow* book) { return new PingerPage(book); }
