#pragma once
// The localisation service: the two text tables, the current language (restored from the
// preferences, else "es") and the lookup of a text by key.
#include <QHash>
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

class QQmlEngine;
class QJSEngine;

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
    // Restores the language stored at an earlier run, else "es".
    void initialize();
    // Switches the language and stores it for the next start.
    Q_INVOKABLE void setLanguage(const QString &code);

    // The key's text in the current language; the key and " not found" when it is missing.
    QString text(const QString &key) const;
    // The key's text in the Spanish table, whatever the current language.
    QString spanish(const QString &key) const;
    bool hasKey(const QString &key) const { return m_es.contains(key); }
    QStringList keys() const;

    // For QML bindings: pass `Loc.language` as the second argument so the binding follows
    // a change of language.
    Q_INVOKABLE QString t(const QString &key, const QString &language = QString()) const;

signals:
    void languageChanged();

private:
    Localization();
    QHash<QString, QString> m_es;
    QHash<QString, QString> m_en;
    QString m_language = QStringLiteral("es");
};

// The text of a key in the current language.
QString uiText(const QString &key);
// The text of a key in the Spanish table.
QString uiTextEs(const QString &key);
// Replaces each "{name}" placeholder by its value.
QString fillPlaceholders(QString text, std::initializer_list<std::pair<QString, QString>> values);

} // namespace velk
