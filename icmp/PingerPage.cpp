#include "icmp/PingerPage.h"

#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/GuiThread.h"
#include "app/ListCopy.h"
#include "app/Notice.h"
#include "app/Pages.h"
#include "app/Text.h"
#include "icmp/PingRun.h"
#include "sys/IcmpSocket.h"

PingerPage* pingerPage = nullptr;

namespace {
constexpr int kPingButtonId = 10001;
const char* const kIdleLabel = "Ping Now!";
const char* const kBusyLabel = "Stop!";
}  // namespace

// Carries what a run writes to the page, on the GUI thread. Writes of a run
// that is no longer the page's latest are dropped; once the page has asked
// the run to stop, its labels are no longer changed (the page has written
// the break text), though its last row and the button still arrive.
class PingPageSink : public PingSink {
public:
    PingPageSink(PingerPage* page, unsigned run, std::shared_ptr<OperationState> state)
        : page_(page), run_(run), state_(std::move(state)) {}

    void SetAddress(const std::string& text) override {
        Post([text = ToWx(text)](PingerPage* page) { SetLabelText(page, page->addressLabel_, "Address: " + text); },
             true);
    }
    void SetResults(const std::string& text) override {
        Post([text = ToWx(text)](PingerPage* page) {
            SetLabelText(page, page->resultsLabel_, "Final Results: " + text);
        }, true);
    }
    void SetBusy(bool busy) override {
        Post([busy](PingerPage* page) { page->pingButton_->SetLabel(busy ? kBusyLabel : kIdleLabel); }, false);
    }
    void SocketRefused() override {
        // Told whatever run it came from: the system's answer holds for all.
        gui::PostToGui([page = page_] {
            NotifyRefused(page, Refusal::RawSocket,
                          ToWx("Linux refused this user an ICMP socket: " + IcmpSocketRefusedReason() +
                               ", so nothing can be pinged."));
        });
    }
    void ClearRows() override {
        Post([](PingerPage* page) { page->results_->DeleteAllItems(); }, false);
    }
    void AddRow(const PingRow& row) override {
        Post([row](PingerPage* page) {
            wxListCtrl* list = page->results_;
            const long at = list->InsertItem(list->GetItemCount(), ToWx(row.from));
            list->SetItem(at, 1, ToWx(RowBytesText(row)));
            list->SetItem(at, 2, ToWx(RowTimeText(row)));
            list->SetItem(at, 3, ToWx(RowTtlText(row)));
        }, false);
    }

private:
    // Every reply sets the address label: lay the page out only when the
    // text changes.
    static void SetLabelText(PingerPage* page, wxStaticText* label, const wxString& text) {
        if (label->GetLabel() == text) return;
        label->SetLabel(text);
        page->Layout();
    }

    template <class Fn>
    void Post(Fn fn, bool label) {
        gui::PostToGui([page = page_, run = run_, state = state_, label, fn = std::move(fn)] {
            if (page->runNumber_ != run) return;
            if (label && state->stopRequest.load()) return;
            fn(page);
        });
    }

    PingerPage* page_;
    unsigned run_;
    std::shared_ptr<OperationState> state_;
};

namespace {

class PingOperation : public Operation {
public:
    PingOperation(PingerPage* page, unsigned run, std::string target, int loops, int dataSize)
        : sink_(page, run, State()), target_(std::move(target)), loops_(loops), dataSize_(dataSize) {}

private:
    void Work() override {
        RunPing(target_, loops_, dataSize_, sink_, [this] { return ShouldStop(); });
    }

    PingPageSink sink_;
    std::string target_;
    int loops_;
    int dataSize_;
};

wxStaticText* NewLabel(wxWindow* parent, const char* text) {
    return new wxStaticText(parent, wxID_ANY, text);
}

}  // namespace

wxBEGIN_EVENT_TABLE(PingerPage, ToolPage)
    EVT_BUTTON(kPingButtonId, PingerPage::OnPing)
wxEND_EVENT_TABLE()

PingerPage::PingerPage(wxWindow* book) : ToolPage(book, wxSize(572, 490)) {
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    target_ = new wxTextCtrl(this, wxID_ANY, "www.debian.org", wxDefaultPosition, wxDefaultSize, wxTE_CENTRE,
                             wxDefaultValidator, "text");
    target_->SetMaxLength(100);
    target_->SetToolTip("Enter here hostname or IP address, to check Ping");
    top->Add(target_, 10, wxALL, 5);
    pingButton_ = new wxButton(this, kPingButtonId, kIdleLabel);
    pingButton_->SetToolTip("Ping this Address!");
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
    if (operation_ && !operation_->finished.load()) {
        operation_->stopRequest = true;
        operation_.reset();
        resultsLabel_->SetLabel("Final Results: -Break-");
        Layout();
        return;
    }
    operation_.reset();

    int loops = ReadFieldNumber(FromWx(loops_->GetValue()));
    int dataSize = ReadFieldNumber(FromWx(dataSize_->GetValue()));
    CorrectPingSettings(loops, dataSize);
    // The fields show the values the run takes.
    const wxString loopsText = wxString::Format("%d", loops);
    const wxString dataSizeText = wxString::Format("%d", dataSize);
    if (loops_->GetValue() != loopsText) loops_->ChangeValue(loopsText);
    if (dataSize_->GetValue() != dataSizeText) dataSize_->ChangeValue(dataSizeText);

    const unsigned run = runNumber_ + 1;
    auto* op = new PingOperation(this, run, FromWx(target_->GetValue()), loops, dataSize);
    std::shared_ptr<OperationState> state = op->State();
    if (!StartOperation(op)) {
        wxLogError("Cannot create operation for checking ping!");
        return;
    }
    // From here on a stopped worker's writes are dropped, its last "Ping
    // Now!" too: the button shows the new run's state, idle until its target
    // is resolved, so a run whose Open fails leaves it right.
    runNumber_ = run;
    operation_ = state;
    pingButton_->SetLabel(kIdleLabel);
}

wxWindow* CreatePingerPage(wxWindow* book) { return CreateToolPage(book, pingerPage); }
