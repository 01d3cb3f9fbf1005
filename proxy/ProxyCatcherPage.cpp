// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* proxyCatcherPage = nullptr;

wxWindow* CreateProxyCatcherPage(wxWindow* book) { return CreateToolPage(book, proxyCatcherPage); }
