#pragma once
// The text of an input field, shared between a field in QML and the C++ that reads it.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace velk {

class TextController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}
    explicit TextController(const QString &text, QObject *parent = nullptr) : QObject(parent), m_text(text) {}

    const QString &text() const { return m_text; }
    void setText(const QString &t)
    {
        if (t == m_text)
            return;
        if (m_locked) {
            // Refused: a view that showed the change shows the text again.
            emit textChanged();
            return;
        }
        m_text = t;
        emit textChanged();
    }
    Q_INVOKABLE void clear() { setText(QString()); }

    // A locked text refuses every change until it is unlocked.
    void setLocked(bool on) { m_locked = on; }
    bool isLocked() const { return m_locked; }

signals:
    void textChanged();

private:
    QString m_text;
    bool m_locked = false;
};

} // namespace velk
