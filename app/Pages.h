// The page creators: the main window's only way to a page. Each builds its
// page under the page book and hands it back; the book calls it when the
// page is first shown (or asked for), so most pages are never built in a
// run that does not show them. No page is reachable through a pointer of
// its own: the main window finds a built page through its book.
#pragma once

class HostnameRequests;
class wxWindow;

wxWindow* CreateInformationPage(wxWindow* book);
wxWindow* CreatePingerPage(wxWindow* book);
wxWindow* CreatePortScannerPage(wxWindow* book);
wxWindow* CreateTcpSendPage(wxWindow* book);
wxWindow* CreateWhoisPage(wxWindow* book);
wxWindow* CreateProcessListPage(wxWindow* book);
wxWindow* CreateActivePortsPage(wxWindow* book, HostnameRequests& hostnames);
wxWindow* CreateNsLookupPage(wxWindow* book);
wxWindow* CreateAdaptersPage(wxWindow* book);
wxWindow* CreateSnifferPage(wxWindow* book);
wxWindow* CreateTraceRoutePage(wxWindow* book);
wxWindow* CreateProxyCatcherPage(wxWindow* book);
