// `tarvelo --check-privileges`: tries, without a window, what the pages that
// need a privilege do (a ping of 127.0.0.1, a capture on lo) and says what
// works for this user and what Linux refuses.
#pragma once

#include <string>

// Writes one line per try to *report; true when every try worked.
bool CheckPrivileges(std::string* report);
