// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* snifferPage = nullptr;

wxWindow* CreateSnifferPage(wxWindow* book) { return CreateToolPage(book, snifferPage); }
