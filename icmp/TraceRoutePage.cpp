// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* traceRoutePage = nullptr;

wxWindow* CreateTraceRoutePage(wxWindow* book) { return CreateToolPage(book, traceRoutePage); }
