#pragma once
// The place of an open dialog in the window: a focus scope that keeps the keyboard inside it.
// While it is active, Tab and Shift+Tab go round its own controls, wrapping at its ends, and
// never reach the screen behind it; Enter presses the focused button, else its default button.
// The controls of a pop-up that one of its controls opened (a drop-down's list) move among
// themselves as the pop-up lets them.
#include <QPointer>
#include <QQuickItem>
#include <qqmlintegration.h>

namespace velk {

class FocusFence : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // What Enter presses while no button has the focus; null for none.
    Q_PROPERTY(QQuickItem *defaultButton READ defaultButton WRITE setDefaultButton NOTIFY defaultButtonChanged)
public:
    explicit FocusFence(QQuickItem *parent = nullptr);
    ~FocusFence() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    QQuickItem *defaultButton() const { return m_defaultButton; }
    void setDefaultButton(QQuickItem *button);

    // The control that Tab (`forward`) or Shift+Tab leads to from `from`, the window's focus
    // chain taken as a ring and everything outside the fence skipped; null when the fence holds
    // no control.
    Q_INVOKABLE QQuickItem *nextInside(QQuickItem *from, bool forward) const;
    // The fence takes the keyboard; once what it holds has come in, its default button takes the
    // focus as Tab gives it (so it shows), unless a control inside already has it.
    Q_INVOKABLE void takeKeys();
    void focusDefault();

signals:
    void activeChanged();
    void defaultButtonChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void watch(QQuickWindow *window);
    bool holds(const QQuickItem *item) const { return item && (item == this || isAncestorOf(item)); }
    // Tab or Shift+Tab pressed while the fence is active: true when it moved the focus itself.
    bool moveFocus(bool forward);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_defaultButton;
    bool m_active = true;
};

// Enter on a button of a screen that the keyboard reached presses it, as Space does (the controls
// take only Space): the screen's host hands it the keys its controls left.
class ButtonKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ButtonKeys(QObject *parent = nullptr) : QObject(parent) {}
    // Presses `item` when it is an enabled, visible button that has the focus the keyboard gave
    // it; true when it did.
    Q_INVOKABLE bool press(QQuickItem *item) const;
};

// Whether the item is a button (anything that emits clicked() when pressed).
bool isPressableButton(const QQuickItem *item);
// Whether the item lies on a pop-up (a menu, a drop-down's list), which keeps its own keys.
bool isOnPopup(const QQuickItem *item);

} // namespace velk
