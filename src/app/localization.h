#pragma once
// The localisation service: the two text tables, the current language (restored from the
// preferences, else "es") and the lookup of a text by key.
#include <QHash>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;
class QTranslator;

namespace velk {

class Localization : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
public:
    static Localization &instance();
    static Localization *create(QQmlEngine *, QJSEngine *);

    const QString &language() const { return m_language; }
    // Restores the language stored at an earlier run, else "es", with Qt's own texts (the
    // standard buttons and the file dialogs) in that language.
    void initialize();
    // Switches the language and stores it for the next start.
    Q_INVOKABLE void setLanguage(const QString &code);

    // The key's text in the current language; the key and " not found" when it is missing.
    QString text(const QString &key) const;
    // The key's text in the Spanish table, whatever the current language.
    QString spanish(const QString &key) const;
    bool hasKey(const QString &key) const { return m_es.contains(key); }
    QStringList keys() const;

    // For the QML's text function (qml/app/Texts.qml): it passes `Localization.language` as
    // the second argument so that the calling binding follows a change of language; the value
    // itself is not read.
    Q_INVOKABLE QString t(const QString &key, const QString &language = QString()) const;
    // The same for a text that counts: see countedText.
    Q_INVOKABLE QString counted(const QString &key, qint64 count, const QString &language = QString()) const;

signals:
    void languageChanged();

private:
    Localization();
    ~Localization() override;
    // Loads Qt's own catalogue of the current language in place of the one loaded before.
    void installQtCatalogue();
    std::unique_ptr<QTranslator> m_qtCatalogue;
    QHash<QString, QString> m_es;
    QHash<QString, QString> m_en;
    QString m_language = QStringLiteral("es");
};

// The text of a key in the current language.
QString uiText(const QString &key);
// The text of a key in the Spanish table.
QString uiTextEs(const QString &key);
// The key's text with "{count}" filled in; for one, the text of the key followed by "One"
// ("1 producto", not "1 productos").
QString countedText(const QString &key, qint64 count);
// Replaces each "{name}" placeholder by its value.
QString fillPlaceholders(QString text, std::initializer_list<std::pair<QString, QString>> values);
// The text of a key with its one "{name}" placeholder filled in (a coroutine cannot build the
// braced list of fillPlaceholders).
QString uiTextWith(const QString &key, const QString &name, const QString &value);

} // namespace velk
