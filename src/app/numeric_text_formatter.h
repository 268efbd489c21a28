#pragma once
// The input filter of amount and price fields: an edit is kept only when the field's new text
// matches the pattern, otherwise the field keeps its previous text. Usable as a QValidator
// (an Invalid result makes the text input refuse the edit) and, through accept(), by fields
// that apply a list of filters in turn (TextFieldTheme.inputFormatters).
#include <QRegularExpression>
#include <QString>
#include <QValidator>
#include <qqmlintegration.h>

namespace velk {

class NumericTextFormatterWithDecimal : public QValidator {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pattern READ pattern WRITE setPattern NOTIFY patternChanged)
public:
    // What every amount field passes: digits, an optional point and at most two decimals.
    static inline const QString kTwoDecimals = QStringLiteral(R"(^\d*\.?\d{0,2}$)");

    explicit NumericTextFormatterWithDecimal(QObject *parent = nullptr);
    explicit NumericTextFormatterWithDecimal(const QString &pattern, QObject *parent = nullptr);

    QString pattern() const { return m_pattern; }
    void setPattern(const QString &pattern);

    // Whether the pattern finds a match anywhere in `text`. The pattern reads as a
    // non-Unicode, single-line expression: \d is only 0-9 and "$" matches only at the very
    // end (never before a final line break).
    Q_INVOKABLE bool matches(const QString &text) const;
    // The text the field takes after an edit from oldText to newText.
    Q_INVOKABLE QString accept(const QString &oldText, const QString &newText) const
    {
        return matches(newText) ? newText : oldText;
    }

    State validate(QString &input, int &pos) const override;

signals:
    void patternChanged();

private:
    QString m_pattern;
    QRegularExpression m_re;
};

} // namespace velk
