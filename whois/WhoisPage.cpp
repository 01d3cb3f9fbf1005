// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* whoisPage = nullptr;

wxWindow* CreateWhoisPage(wxWindow* book) { return CreateToolPage(book, whoisPage); }
