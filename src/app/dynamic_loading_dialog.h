#pragma once
// The modal loading dialog shown while a session is being established: a spinner and a text
// that moves on every two seconds from "loadingMsg1" to "loadingMsg5" and then stays; or, for
// another long step, one text of its own. Only the code that opened it closes it; closing it
// ends its timer.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QTimer;

namespace velk {

class DynamicLoadingDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("given by DynamicLoadingDialog::show")
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(QString textKey READ textKey NOTIFY indexChanged)
public:
    // The time between two texts.
    static inline int intervalMs = 2000;

    // The session's texts, one after another.
    explicit DynamicLoadingDialogState(QObject *parent = nullptr);
    // `textKey` alone (the session's texts when it is empty).
    explicit DynamicLoadingDialogState(const QString &textKey, QObject *parent = nullptr);

    static const QStringList &textKeys();
    int index() const { return m_index; }
    QString textKey() const { return m_keys.at(m_index); }
    bool isRunning() const;

signals:
    void indexChanged();

private:
    void _tick();
    QTimer *_timer = nullptr;
    QStringList m_keys;
    int m_index = 0;
};

class DynamicLoadingDialog {
public:
    static inline const QString kind = QStringLiteral("DynamicLoadingDialog");
    // Opens the dialog (with one text of its own when `textKey` is given); returns at once with
    // its handle.
    static int show(const QString &textKey = {});
    // Closes the dialog opened with `handle`.
    static void hide(int handle);
};

} // namespace velk
