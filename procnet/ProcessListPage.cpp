// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* processListPage = nullptr;

wxWindow* CreateProcessListPage(wxWindow* book) { return CreateToolPage(book, processListPage); }
