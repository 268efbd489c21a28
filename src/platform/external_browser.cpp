/*
 * Checks a text as a web address and passes it on to whichever backend is installed. open() is the
 * gate: it asks isWebAddress() first, so the backend gets only what passed, and the backend's
 * answer becomes open()'s result. The system backend serves from construction until setBackend()
 * swaps it.
 */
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

// The text between "//" and the path, query or fragment, as written.
static QStringView writtenAuthority(QStringView text)
{
    const qsizetype start = text.indexOf(u"//");
    if (start < 0)
        return {};
    QStringView rest = text.mid(start + 2);
    qsizetype end = 0;
    while (end < rest.size() && !QStringView(u"/?#").contains(rest[end]))
        ++end;
    return rest.left(end);
}

bool ExternalBrowser::isWebAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed);
    // An address typed without a scheme, such as "dgi.gob.pa", parses as relative and ends here.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // User information makes the address read as one host and lead to another.
    return url.userInfo().isEmpty() && !writtenAuthority(trimmed).contains(u'@');
}

bool ExternalBrowser::isPlainHttp(const QString &text)
{
    return QUrl(text.trimmed()).scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

bool ExternalBrowser::open(const QString &text)
{
    if (!isWebAddress(text))
        return false;
    return m_backend->openUrl(QUrl(text.trimmed()));
}

} // namespace velk
