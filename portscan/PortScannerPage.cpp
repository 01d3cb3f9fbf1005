// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* portScannerPage = nullptr;

wxWindow* CreatePortScannerPage(wxWindow* book) { return CreateToolPage(book, portScannerPage); }
