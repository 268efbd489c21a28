#pragma once
// Opens a web address with the desktop's own handler (the user's browser). Only absolute http
// and https addresses with a host and no user information are handed over: anything else (a
// file, a program's custom scheme, a script, a host disguised behind "name@") is refused. One process-wide instance; its backend is the system's or, in
// tests, a recording stand-in.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace velk {

class BrowserBackend {
public:
    virtual ~BrowserBackend() = default;
    // Hands the address to the machine; false when nothing took it.
    virtual bool openUrl(const QUrl &url) = 0;
};

// QDesktopServices, the desktop's URL handler.
class SystemBrowserBackend final : public BrowserBackend {
public:
    bool openUrl(const QUrl &url) override;
};

// Test stand-in: records every address handed over.
class RecordingBrowserBackend final : public BrowserBackend {
public:
    QStringList opened;
    bool openUrl(const QUrl &url) override;
};

class ExternalBrowser {
public:
    static ExternalBrowser &instance();

    // nullptr goes back to the system backend.
    void setBackend(std::shared_ptr<BrowserBackend> backend);

    // Whether `text` is an absolute http or https address with a host and no user information
    // before it ("https://dgi.gob.pa@evil.example/" leads to evil.example and is refused).
    static bool isWebAddress(const QString &text);
    // Whether a web address travels unencrypted (http).
    static bool isPlainHttp(const QString &text);
    // Opens `text` when it is a web address; false (nothing opened) otherwise or when the
    // machine did not take it.
    bool open(const QString &text);

private:
    ExternalBrowser();
    std::shared_ptr<BrowserBackend> m_backend;
};

} // namespace velk
