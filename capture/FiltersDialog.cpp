#include "capture/FiltersDialog.h"

#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "app/EmbeddedImages.h"
#include "app/Text.h"
#include "capture/Filters.h"

namespace {
constexpr int kOkId = 10501;
constexpr int kTextId = 10502;
constexpr int kListId = 10503;
constexpr int kDeleteId = 10504;
constexpr int kMaxTextLength = 200;
constexpr int kStoredLength = 99;
}  // namespace

wxBEGIN_EVENT_TABLE(FiltersDialog, wxDialog)
    EVT_TEXT_ENTER(kTextId, FiltersDialog::OnAdd)
    EVT_BUTTON(kOkId, FiltersDialog::OnOk)
    EVT_BUTTON(kDeleteId, FiltersDialog::OnDelete)
    EVT_LIST_ITEM_SELECTED(kListId, FiltersDialog::OnSelect)
    EVT_CLOSE(FiltersDialog::OnCloseBox)
wxEND_EVENT_TABLE()

FiltersDialog::FiltersDialog(wxWindow* parent, std::shared_ptr<FilterStore> filters)
    : wxDialog(parent, wxID_ANY, "Filters", wxDefaultPosition, wxSize(362, 354),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      store_(std::move(filters)) {
    SetIcon(LoadEmbeddedIcon(1000));
    auto* root = new wxBoxSizer(wxVERTICAL);

    auto* caption = new wxStaticText(this, wxID_ANY, "Show/Hide always that line when available this text:");
    root->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    filterList_ = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
    filterList_->AssignImageList(MakeEmbeddedImageList(16, 16, {301, 302}), wxIMAGE_LIST_SMALL);
    filterList_->InsertColumn(0, "Filters", wxLIST_FORMAT_LEFT, 400);
    root->Add(filterList_, 1, wxEXPAND | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    kindChoice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(120, -1));
    kindChoice_->Append("Permit");
    kindChoice_->Append("Forbid");
    kindChoice_->SetSelection(0);
    kindChoice_->SetToolTip("select one of operation");
    row->Add(kindChoice_, 0, wxALL, 5);

    filterText_ = new wxTextCtrl(this, kTextId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    filterText_->SetMaxLength(kMaxTextLength);
    filterText_->SetToolTip("Enter here a Filter");
    row->Add(filterText_, 1, wxALL, 5);

    deleteButton_ = new wxBitmapButton(this, kDeleteId, LoadEmbeddedBitmap(207));
    deleteButton_->SetToolTip("Delete selected filter");
    row->Add(deleteButton_, 0, wxALL, 5);
    root->Add(row, 0, wxEXPAND, 5);

    root->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
              wxEXPAND | wxALL, 5);

    okButton_ = new wxButton(this, kOkId, "OK");
    okButton_->SetToolTip("click here to proceed changes");
    root->Add(okButton_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    SetSizer(root);
    Layout();
}

void FiltersDialog::OnAdd(wxCommandEvent&) {
    const int kind = kindChoice_->GetSelection() == 1 ? 1 : 0;
    const wxString text = filterText_->GetValue().Left(kMaxTextLength);
    // Row i and filter i stay paired: a filter that cannot be stored gets no
    // row either.
    if (store_->Add(FromWx(text.Left(kStoredLength)), kind == 0) < 0) return;
    filterList_->InsertItem(filterList_->GetItemCount(), text, kind);
    filterText_->Clear();
}

void FiltersDialog::OnOk(wxCommandEvent&) { Hide(); }

void FiltersDialog::OnDelete(wxCommandEvent&) {
    const long i = filterList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (i < 0) return;
    if (!store_->Remove(static_cast<int>(i))) return;
    filterList_->DeleteItem(i);
}

void FiltersDialog::OnSelect(wxListEvent&) {
    const long i = filterList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (i < 0 || i >= store_->Count()) return;
    const FilterEntry entry = store_->Get(static_cast<int>(i));
    kindChoice_->SetSelection(entry.permit ? 0 : 1);
    filterText_->ChangeValue(ToWx(entry.text, strnlen(entry.text, sizeof entry.text)));
}

void FiltersDialog::OnCloseBox(wxCloseEvent& event) {
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    event.Skip();
}
