// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* adaptersPage = nullptr;

wxWindow* CreateAdaptersPage(wxWindow* book) { return CreateToolPage(book, adaptersPage); }
