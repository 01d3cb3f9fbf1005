// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* tcpSendPage = nullptr;

wxWindow* CreateTcpSendPage(wxWindow* book) { return CreateToolPage(book, tcpSendPage); }
