#include "ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const std::string&)>& Hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
} // namespace

void OpenWebPage(const std::string& address) {
    if (Hook()) {
        Hook()(address);
        return;
    }
    // Only web addresses: this never starts a program or opens a local file.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return;
    }
    (void)QDesktopServices::openUrl(url);
}

void SetWebPageHook(std::function<void(const std::string&)> hook) {
    Hook() = std::move(hook);
}
