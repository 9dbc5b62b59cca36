// Windows' own words for an error code, as pnx-host reports a system call that failed.
#pragma once

#include <string>

// Windows' words for the error `code`: "error 126: The specified module could not be found".
std::string systemMessage(unsigned long code);
