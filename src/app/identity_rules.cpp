/*
 * Turns typed identity fields into an empty string or the one localized sentence to show under the
 * field. The checks let an empty field through, then test its form, and only text of the right
 * form reaches the length check, so the form is reported before the length. The patterns are
 * function-local statics, built at the first call and shared by later ones.
 */
#include "app/identity_rules.h"

#include "api/text_search.h"
#include "app/formatters.h"
#include "app/localization.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velk {

TaxIdKind taxIdKindOf(const Json &taxType)
{
    // A filled "value" decides alone: the name is read only when "value" is empty, so a "value" of
    // "X" with the name "RUC" gives Free.
    const QString value = jsonAsText(taxType, "value").value_or(QString()).trimmed().toUpper();
    const QString name = searchFolded(jsonAsText(taxType, "name").value_or(QString()).trimmed());
    if (value == u"RUC"_s || (value.isEmpty() && name == u"ruc"_s))
        return TaxIdKind::Ruc;
    if (value == u"CED"_s || value == u"CIP"_s || (value.isEmpty() && name.startsWith(u"cedula"_s)))
        return TaxIdKind::Cedula;
    return TaxIdKind::Free;
}

QString taxIdFormProblem(const QString &taxId, TaxIdKind kind)
{
    // A person's cédula: province 1 to 13 (with AV or PI for some), PE, E or N, then the book and
    // the entry; a person without one has an NT number; a company its registration numbers.
    static const QRegularExpression cedula(u"^(?:PE|E|N|(?:[1-9]|1[0-3])(?:AV|PI)?)-[0-9]{1,4}-[0-9]{1,6}$"_s);
    static const QRegularExpression noCedula(u"^(?:[1-9]|1[0-3])-NT-[0-9]{1,4}-[0-9]{1,6}$"_s);
    static const QRegularExpression company(u"^[0-9]{1,10}-[0-9]{1,4}-[0-9]{1,7}$"_s);
    const QString t = taxId.trimmed();
    if (t.isEmpty() || kind == TaxIdKind::Free)
        return {};
    // Tested before the kind because a cédula also serves as a RUC: "8-123-456" passes for both
    // kinds. "8-NT-12-345" passes for Ruc only and gets the cédula sentence for Cedula.
    if (cedula.match(t).hasMatch())
        return {};
    if (kind == TaxIdKind::Cedula)
        return uiText(u"taxIdFormCedula"_s);
    if (noCedula.match(t).hasMatch() || company.match(t).hasMatch())
        return {};
    return uiText(u"taxIdFormRuc"_s);
}

QString taxIdProblem(const QString &taxId, TaxIdKind kind, int maxLength)
{
    const QString form = taxIdFormProblem(taxId, kind);
    return form.isEmpty() ? lengthProblem(taxId.trimmed(), maxLength) : form;
}

bool isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(u"^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"_s);
    return pattern.match(text.trimmed()).hasMatch();
}

QString emailProblem(const QString &email, int maxLength)
{
    if (email.trimmed().isEmpty())
        return {};
    if (!isValidEmail(email))
        return uiText(u"emailNotValid"_s);
    return lengthProblem(email.trimmed(), maxLength);
}

QString dvProblem(const QString &dv)
{
    static const QRegularExpression digits(u"^[0-9]+$"_s);
    if (dv.isEmpty())
        return {};
    // The value is not trimmed, so " 5" is refused here; "123" passes this test and fails on its
    // size below.
    if (!digits.match(dv).hasMatch())
        return uiText(u"dvDigitsOnly"_s);
    return dv.size() > 2 ? uiText(u"dvTwoDigits"_s) : QString();
}

QString phoneProblem(const QString &phone, int maxLength)
{
    static const QRegularExpression signs(u"^[0-9 ()+.\\-]+$"_s);
    static const QRegularExpression digit(u"[0-9]"_s);
    const QString t = phone.trimmed();
    if (t.isEmpty())
        return {};
    // The first pattern alone would accept "+()", hence the separate search for a digit.
    if (!signs.match(t).hasMatch() || !digit.match(t).hasMatch())
        return uiText(u"phoneNotValid"_s);
    return lengthProblem(t, maxLength);
}

QString visibleTextProblem(const QString &text, int maxLength, const QString &visibleKey)
{
    // Empty text is let through first, so the visibleKey sentence is for text such as blanks
    // alone.
    if (!text.isEmpty() && !hasVisibleText(text))
        return uiText(visibleKey);
    return lengthProblem(text, maxLength);
}

QString identityKey(const QString &value)
{
    return value.trimmed().toLower();
}

} // namespace velk
