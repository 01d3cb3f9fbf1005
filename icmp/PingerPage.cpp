// Stands in the page book until the page is built.
#include "app/Pages.h"
#include "app/ToolPage.h"

ToolPage* pingerPage = nullptr;

wxWindow* CreatePingerPage(wxWindow* book) { return CreateToolPage(book, pingerPage); }
