// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* activePortsPage = nullptr;

wxWindow* CreateActivePortsPage(wxWindow* book) { return CreateToolPage(book, activePortsPage); }
