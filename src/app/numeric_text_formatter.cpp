#include "app/numeric_text_formatter.h"

namespace velk {

namespace {

// PCRE's "$" also matches before a final "\n"; the filter's patterns mean the end of the
// text, which is "\z". Escapes and character classes are copied as they are.
QString withEndOnlyDollar(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size() + 4);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            out += c;
            out += pattern[++i];
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // a "]" right after "[" or "[^" is a member, not the end
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^')
                out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == u']')
                out += pattern[++i];
            continue;
        }
        if (c == u'$')
            out += QStringLiteral("\\z");
        else
            out += c;
    }
    return out;
}

} // namespace

NumericTextFormatterWithDecimal::NumericTextFormatterWithDecimal(QObject *parent)
    : NumericTextFormatterWithDecimal(kTwoDecimals, parent)
{
}

NumericTextFormatterWithDecimal::NumericTextFormatterWithDecimal(const QString &pattern, QObject *parent)
    : QValidator(parent)
{
    setPattern(pattern);
}

void NumericTextFormatterWithDecimal::setPattern(const QString &pattern)
{
    if (pattern == m_pattern && m_re.isValid() && !m_re.pattern().isEmpty())
        return;
    m_pattern = pattern;
    m_re = QRegularExpression(withEndOnlyDollar(pattern));
    emit patternChanged();
    emit changed();
}

bool NumericTextFormatterWithDecimal::matches(const QString &text) const
{
    return m_re.isValid() && m_re.match(text).hasMatch();
}

QValidator::State NumericTextFormatterWithDecimal::validate(QString &input, int &) const
{
    return matches(input) ? Acceptable : Invalid;
}

} // namespace velk
