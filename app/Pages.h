// The page creators, called by the main window in page order. Each builds
// its page under the page book and publishes it through its own pointer.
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
