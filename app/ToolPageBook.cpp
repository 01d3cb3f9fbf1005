#include "app/ToolPageBook.h"

ToolPageBook::ToolPageBook(wxWindow* parent)
    : wxListbook(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLB_LEFT, wxEmptyString) {}

void ToolPageBook::AddToolPage(Creator create, const wxString& label, int imageIndex, bool buildNow) {
    wxWindow* page = nullptr;
    if (buildNow) {
        page = create(this);
        creators_.push_back(nullptr);
    } else {
        // An empty window of the book's background; nothing in it is drawn.
        page = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel");
        creators_.push_back(create);
    }
    AddPage(page, label, false, imageIndex);
}

wxWindow* ToolPageBook::BuildPage(size_t n) {
    if (n >= creators_.size()) return nullptr;
    if (!creators_[n]) return m_pages[n];
    Creator create = creators_[n];
    creators_[n] = nullptr;
    wxWindow* placeholder = m_pages[n];
    wxWindow* page = create(this);
    // The real page takes the placeholder's place, size and visibility.
    m_pages[n] = page;
    page->SetSize(placeholder->GetRect());
    page->Show(placeholder->IsShown());
    page->Layout();
    placeholder->Destroy();
    if (pageBuilt_) pageBuilt_(page);
    return page;
}

void ToolPageBook::BuildEveryPage() {
    for (size_t n = 0; n < creators_.size(); ++n) BuildPage(n);
}

int ToolPageBook::DoSetSelection(size_t n, int flags) {
    BuildPage(n);
    return wxListbook::DoSetSelection(n, flags);
}
