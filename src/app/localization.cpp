#include "app/localization.h"

#include "app/text_tables.h"
#include "platform/preferences.h"

#include <QQmlEngine>

namespace velk {

static const QString kLanguagePref = QStringLiteral("app_language");

Localization &Localization::instance()
{
    static auto *l = new Localization();
    return *l;
}

Localization *Localization::create(QQmlEngine *, QJSEngine *)
{
    auto *l = &instance();
    QQmlEngine::setObjectOwnership(l, QQmlEngine::CppOwnership);
    return l;
}

Localization::Localization()
{
    const UiTextRow *rows = uiTextRows();
    const std::size_t n = uiTextRowCount();
    m_es.reserve(qsizetype(n));
    m_en.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        m_es.insert(QString::fromUtf8(rows[i].key), QString::fromUtf8(rows[i].es));
        m_en.insert(QString::fromUtf8(rows[i].key), QString::fromUtf8(rows[i].en));
    }
}

void Localization::initialize()
{
    const auto stored = Preferences::instance().getString(kLanguagePref);
    const QString lang = (stored && (*stored == u"es" || *stored == u"en")) ? *stored : QStringLiteral("es");
    if (lang != m_language) {
        m_language = lang;
        emit languageChanged();
    }
}

void Localization::setLanguage(const QString &code)
{
    if (code != u"es" && code != u"en")
        return;
    Preferences::instance().setString(kLanguagePref, code);
    if (code == m_language)
        return;
    m_language = code;
    emit languageChanged();
}

QString Localization::text(const QString &key) const
{
    const auto &table = m_language == u"en" ? m_en : m_es;
    auto it = table.constFind(key);
    if (it == table.constEnd())
        return key + QStringLiteral(" not found");
    return *it;
}

QString Localization::spanish(const QString &key) const
{
    auto it = m_es.constFind(key);
    if (it == m_es.constEnd())
        return key + QStringLiteral(" not found");
    return *it;
}

QStringList Localization::keys() const
{
    QStringList out;
    const UiTextRow *rows = uiTextRows();
    for (std::size_t i = 0; i < uiTextRowCount(); ++i)
        out << QString::fromUtf8(rows[i].key);
    return out;
}

QString Localization::t(const QString &key, const QString &) const
{
    return text(key);
}

QString uiText(const QString &key)
{
    return Localization::instance().text(key);
}

QString uiTextEs(const QString &key)
{
    return Localization::instance().spanish(key);
}

QString fillPlaceholders(QString text, std::initializer_list<std::pair<QString, QString>> values)
{
    for (const auto &[name, value] : values)
        text.replace(u'{' + name + u'}', value);
    return text;
}

} // namespace velk
