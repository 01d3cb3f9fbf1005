// The modeless "Filters" dialog: Permit and Forbid texts, in force from the
// next frame the capture reads. It edits the filter store of its Sniffer.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>

class FilterStore;

class FiltersDialog : public wxDialog {
public:
    FiltersDialog(wxWindow* parent, std::shared_ptr<FilterStore> filters);

    wxListCtrl* FilterList() const { return filterList_; }
    wxChoice* KindChoice() const { return kindChoice_; }
    wxTextCtrl* FilterText() const { return filterText_; }
    wxBitmapButton* DeleteButton() const { return deleteButton_; }
    wxButton* OkButton() const { return okButton_; }

private:
    void OnAdd(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnSelect(wxListEvent& event);
    void OnCloseBox(wxCloseEvent& event);

    std::shared_ptr<FilterStore> store_;
    wxListCtrl* filterList_;
    wxChoice* kindChoice_;
    wxTextCtrl* filterText_;
    wxBitmapButton* deleteButton_;
    wxButton* okButton_;

    wxDECLARE_EVENT_TABLE();
};
