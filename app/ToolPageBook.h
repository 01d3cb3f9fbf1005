// The main window's page book. A page may stand in the book as a light
// placeholder until it is first shown: its creator then builds the real page
// under the book and the real page takes the placeholder's position, so the
// page list, positions, labels and icons never change.
#pragma once

#include <wx/listbook.h>

#include <functional>
#include <vector>

class ToolPageBook : public wxListbook {
public:
    using Creator = wxWindow* (*)(wxWindow* book);

    explicit ToolPageBook(wxWindow* parent);

    // Adds a page: built now when buildNow is set, otherwise when it is
    // first shown (or BuildPage asks for it).
    void AddToolPage(Creator create, const wxString& label, int imageIndex, bool buildNow);

    // Builds the page at position n if it still waits; returns the real page.
    wxWindow* BuildPage(size_t n);
    void BuildEveryPage();
    bool IsBuilt(size_t n) const { return n < creators_.size() && creators_[n] == nullptr; }
    // Called with each page once it is built.
    void OnPageBuilt(std::function<void(wxWindow*)> call) { pageBuilt_ = std::move(call); }

protected:
    int DoSetSelection(size_t n, int flags) override;

private:
    // The creators of pages still waiting; null once a page is built.
    std::vector<Creator> creators_;
    std::function<void(wxWindow*)> pageBuilt_;
};
