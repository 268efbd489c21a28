#pragma once
// The rules of an identity, one set for every form that types one (a customer's creation and
// edit, "Cliente nuevo" at the till, the organisation's profile): how a RUC or a cédula is
// written, the DV, an e-mail address, a phone number, a name, and the server's column lengths.
// Each rule gives the sentence shown under its field, "" when the value may be saved; an empty
// field that is required is only marked as missing (the form names it as missing). What the
// server checks for uniqueness (an e-mail or an identification another record holds) is
// compared the same way everywhere: trimmed and without case.
#include "platform/json.h"

#include <QString>

namespace velk {

// How an identification type is written in Panama, from its "value" (else "name"): a RUC
// (a person's cédula, an NT number or a company's registration), a cédula, or anything else
// (a passport, a final consumer), which has no fixed form.
enum class TaxIdKind { Ruc, Cedula, Free };
TaxIdKind taxIdKindOf(const Json &taxType);

// The sentence of an identification number (trimmed) that does not have one of the forms of its
// kind, naming the expected forms, or that is longer than `maxLength`; "" when it has one, or is
// empty.
QString taxIdProblem(const QString &taxId, TaxIdKind kind, int maxLength);
// The form alone (taxIdProblem without the length).
QString taxIdFormProblem(const QString &taxId, TaxIdKind kind);

// Whether the text, trimmed, is an e-mail address (a pasted line break or blank around it is no
// part of it: the address is checked and saved trimmed).
bool isValidEmail(const QString &text);
// The sentence of an e-mail that is no address or longer than `maxLength` (trimmed); "" when it
// is one, or is empty.
QString emailProblem(const QString &email, int maxLength);

// The DV: one or two digits, nothing else; "" for an empty one.
QString dvProblem(const QString &dv);

// A phone number: digits with the signs people write them with (blanks, "-", "+", "(", ")",
// "."), at least one digit, at most `maxLength` characters (trimmed); "" for an empty one.
QString phoneProblem(const QString &phone, int maxLength);

// A name or an address line: something that shows (blanks and invisible marks alone are none),
// at most `maxLength` characters; "" for an empty one. `visibleKey` is the text key of the
// sentence for one without anything that shows.
QString visibleTextProblem(const QString &text, int maxLength, const QString &visibleKey);

// A value a uniqueness check compares: trimmed, and in lower case (people and mail servers
// write an address or a passport in any case).
QString identityKey(const QString &value);

} // namespace velk
