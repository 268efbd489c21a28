#include "platform/external_browser.h"

#include <QDesktopServices>

namespace velk {

bool SystemBrowserBackend::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool RecordingBrowserBackend::openUrl(const QUrl &url)
{
    opened << url.toString(QUrl::FullyEncoded);
    return true;
}

ExternalBrowser::ExternalBrowser()
    : m_backend(std::make_shared<SystemBrowserBackend>())
{
}

ExternalBrowser &ExternalBrowser::instance()
{
    static ExternalBrowser browser;
    return browser;
}

void ExternalBrowser::setBackend(std::shared_ptr<BrowserBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_shared<SystemBrowserBackend>();
}

bool ExternalBrowser::isWebAddress(const QString &text)
{
    const QUrl url(text.trimmed());
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool ExternalBrowser::open(const QString &text)
{
    if (!isWebAddress(text))
        return false;
    return m_backend->openUrl(QUrl(text.trimmed()));
}

} // namespace velk
