/*
 * Serves the interface texts from two hash tables filled once from the text rows, and keeps the
 * current language in step with the stored preference and Qt's own translator. Both ways of
 * changing the language set m_language, then install Qt's catalogue, then emit languageChanged, so
 * whatever the signal re-evaluates already reads the new language. The free functions at the end
 * go through the singleton.
 */
#include "app/localization.h"

#include "app/text_tables.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTranslator>

namespace velk {

static const QString kLanguagePref = QStringLiteral("app_language");

Q_LOGGING_CATEGORY(lcLocalization, "velk.localization", QtWarningMsg)

Localization &Localization::instance()
{
    // Created on first use and never deleted, so texts can still be looked up while other static
    // objects are destroyed at exit.
    static auto *l = new Localization();
    return *l;
}

Localization *Localization::create(QQmlEngine *, QJSEngine *)
{
    auto *l = &instance();
    // Without this the engine could delete the singleton, which C++ code goes on using after the
    // engine is gone.
    QQmlEngine::setObjectOwnership(l, QQmlEngine::CppOwnership);
    return l;
}

Localization::Localization()
{
    const UiTextRow *rows = uiTextRows();
    const std::size_t n = uiTextRowCount();
    m_es.reserve(qsizetype(n));
    m_en.reserve(qsizetype(n));
    // Both tables get the same keys from the same rows; if a key occurs twice, the later row wins.
    for (std::size_t i = 0; i < n; ++i) {
        m_es.insert(QString::fromUtf8(rows[i].key), QString::fromUtf8(rows[i].es));
        m_en.insert(QString::fromUtf8(rows[i].key), QString::fromUtf8(rows[i].en));
    }
}

Localization::~Localization() = default;

void Localization::initialize()
{
    const auto stored = Preferences::instance().getString(kLanguagePref);
    // A missing or unknown stored code, such as "fr", falls back to "es".
    const QString lang = (stored && (*stored == u"es" || *stored == u"en")) ? *stored : QStringLiteral("es");
    // Compared before the assignment. m_language starts as "es", so restoring "es" at startup
    // emits nothing, yet Qt's catalogue is still installed.
    const bool changed = lang != m_language;
    m_language = lang;
    installQtCatalogue();
    if (changed)
        emit languageChanged();
}

void Localization::installQtCatalogue()
{
    if (!QCoreApplication::instance())
        return;
    if (m_qtCatalogue) {
        QCoreApplication::removeTranslator(m_qtCatalogue.get());
        m_qtCatalogue.reset();
    }
    // Qt's texts are written in English: only another language needs a catalogue.
    if (m_language == u"en")
        return;
    auto catalogue = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For "es" this looks for qt_es.qm in the folder. On failure m_qtCatalogue stays empty and
    // Qt's texts stay in English.
    if (!catalogue->load(QLocale(m_language), QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        qCWarning(lcLocalization).noquote() << "Qt's catalogue for" << m_language << "not found in" << folder;
        return;
    }
    QCoreApplication::installTranslator(catalogue.get());
    // installTranslator does not take ownership, so the member must keep the translator alive
    // while it is installed.
    m_qtCatalogue = std::move(catalogue);
}

void Localization::setLanguage(const QString &code)
{
    if (code != u"es" && code != u"en")
        return;
    // Stored even when the language is already current, so choosing the default "es" is recorded
    // too.
    Preferences::instance().setString(kLanguagePref, code);
    if (code == m_language)
        return;
    m_language = code;
    installQtCatalogue();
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
    // Read from the rows, not from a hash, to keep the table's order.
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

QString Localization::counted(const QString &key, qint64 count, const QString &) const
{
    return countedText(key, count);
}

QString countedText(const QString &key, qint64 count)
{
    const QString one = key + QStringLiteral("One");
    // With "itemsOne" in the tables, a count of 1 for "items" uses it; 0, 2 or a missing
    // "itemsOne" uses "items".
    const QString text = count == 1 && Localization::instance().hasKey(one) ? uiText(one) : uiText(key);
    return fillPlaceholders(text, {{QStringLiteral("count"), QString::number(count)}});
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
    // Pairs are applied in order to the result so far, so a placeholder inside an earlier value is
    // filled by a later pair.
    for (const auto &[name, value] : values)
        text.replace(u'{' + name + u'}', value);
    return text;
}

QString uiTextWith(const QString &key, const QString &name, const QString &value)
{
    return uiText(key).replace(u'{' + name + u'}', value);
}

} // namespace velk
