#pragma once
// The logic of the two floating sync cards: whether a card shows, where it stands, its texts
// and its button, all read from its download's controller, plus the card's one flag of its
// own, whether it is expanded.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

namespace velk {

class CatalogSyncController;

class SyncOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a sync card's state is ProductSyncOverlayState or BPartnerSyncOverlayState")
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    // Running, stopping, failed, or ended with records set aside: otherwise the card shows
    // nothing and takes no room.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // A spinner while running, else the problem icon.
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // The bar moves without a value while the total is not known.
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString pageText READ pageText NOTIFY changed)
    // "Reanudando desde la página N" while a run that went on where an earlier one ended runs; else "".
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY changed)
    // How many records of the run could not be read and were set aside; "" when none.
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    // The icon's name under assets/img/icons.
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY changed)
    Q_PROPERTY(int rightMargin READ rightMargin CONSTANT)
    Q_PROPERTY(int bottomMargin READ bottomMargin NOTIFY changed)
public:
    static constexpr int kCollapsedWidth = 210;
    static constexpr int kExpandedWidth = 310;
    static constexpr int kRightMargin = 16;
    static constexpr int kBottomMargin = 76;
    // The customer card's place while the product card is shown: just above it.
    static constexpr int kAboveProductCard = 220;

    bool expanded() const { return _expanded; }
    bool shown() const;
    bool running() const;
    bool indeterminate() const;
    double progress() const;
    QString title() const;
    QString statusText() const;
    QString pageText() const;
    QString resumeText() const;
    QString unreadableText() const;
    bool failed() const;
    QString errorText() const;
    QString buttonText() const;
    QString buttonIcon() const;
    bool buttonEnabled() const;
    int cardWidth() const { return _expanded ? kExpandedWidth : kCollapsedWidth; }
    int rightMargin() const { return kRightMargin; }
    virtual int bottomMargin() const { return kBottomMargin; }

    // A tap on the card outside its button.
    Q_INVOKABLE void toggleExpanded();
    // Stop while running, nothing while stopping, retry (a new start) after a failure.
    Q_INVOKABLE void pressButton();

Q_SIGNALS:
    void changed();

protected:
    // unreadableKey: the text keys (+"One", +"Many") of records set aside; "" for a download that sets none aside.
    SyncOverlayState(CatalogSyncController &controller, QString titleKey, QString errorKey, QString unreadableKey,
                     QObject *parent);
    // The card changes whenever `controller` notifies.
    void follow(CatalogSyncController &controller);

private:
    CatalogSyncController &m_controller;
    QString m_titleKey;
    QString m_errorKey;
    QString m_unreadableKey;
    bool _expanded = false;
};

class ProductSyncOverlayState : public SyncOverlayState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ProductSyncOverlayState(QObject *parent = nullptr);
};

class BPartnerSyncOverlayState : public SyncOverlayState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit BPartnerSyncOverlayState(QObject *parent = nullptr);
    // Above the product card while that one is shown.
    int bottomMargin() const override;
};

} // namespace velk
