// Opens a web page with the desktop's browser. The result is not reported: the callers ignore it.
#pragma once

#include <functional>
#include <string>

void OpenWebPage(const std::string& address);

// Tests: receives the address instead of the browser. An empty function restores the browser.
void SetWebPageHook(std::function<void(const std::string&)> hook);
