// The about page: a fixed HTML text whose web links open in the user's
// browser.
#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "app/Browser.h"
#include "app/InfoPage.h"
#include "app/Pages.h"
#include "sys/Version.h"


namespace {
const char kAboutText[] =
    "<html><body bgcolor=\"#73A183\">"
    "<table cellspacing=\"3\" cellpadding=\"4\" width=\"100%\">"
    "<tr><td bgcolor=\"#101010\" align=\"center\"><font size=\"+1\" color=\"#FFFFFF\"><b>"
    "<br>Tarvelo<br>Professional</b></font></td></tr>"
    "<tr><td bgcolor=\"#73A183\" align=\"center\">"
    "<b>Version " TARVELO_VERSION " (2008-03-11)<br>"
    "<font color=\"#ffff00\">This product is BETA, because not tested enough.</font><br>"
    "Copyright (C) 2006-2008 Tarvelo Software<br>"
    "<a href=\"http://www.tarvelo.example/\">http://www.tarvelo.example/</a></b>"
    "<br><br>This product is FREE to use."
    "<br><br><b>Main Programming:</b><br>The Tarvelo developers"
    "<hr><b>Special Thanks To:</b>"
    "<br><br><u>* wxWidgets *</u><br>Julian Smart<br>Vadim Zeitlin<br>Robert Roebling<br>and the wxWidgets team"
    "<br><br><u>* Icons *</u><br>The Tango Desktop Project<br>Mark James (Silk icons)"
    "<br>GSHHG coastlines: The GMT Team"
    "<br><br><u>* IP-to-country data *</u><br>IPFire Location database, IPFire Project"
    "<br>CC BY-SA 4.0: https://creativecommons.org/licenses/by-sa/4.0/"
    "<br>Countries: iso-codes; cities: the tz database"
    "<br><br><u>* libpcap *</u><br>The Tcpdump Group<br>http://www.tcpdump.org/"
    "<br>A portable library for capturing network packets"
    "<br><br><hr><br>"
    "</td></tr></table>";
}  // namespace

wxBEGIN_EVENT_TABLE(InfoHtmlWindow, wxHtmlWindow)
    EVT_TEXT_COPY(wxID_ANY, InfoHtmlWindow::OnCopy)
wxEND_EVENT_TABLE()

InfoHtmlWindow::InfoHtmlWindow(wxWindow* parent)
    : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO, "htmlWindow") {}

void InfoHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo& link) {
    const wxString& href = link.GetHref();
    if (href.StartsWith("http://")) {
        OpenWebAddress(href);
        return;
    }
    wxHtmlWindow::OnLinkClicked(link);
}

void InfoHtmlWindow::OnCopy(wxClipboardTextEvent&) { CopySelection(Secondary); }

wxWindow* CreateInformationPage(wxWindow* book) {
    auto* page = new wxPanel(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSUNKEN_BORDER,
                             "panel");
    auto* root = new wxBoxSizer(wxVERTICAL);
    auto* view = new InfoHtmlWindow(page);
    view->SetBorders(4);
    // One document: the about text and its end, parsed and laid out once.
    view->AppendToPage(wxString(kAboutText) + "</body></html>");
    root->Add(view, 1, wxEXPAND, 10);
    page->SetSizer(root);
    return page;
}
