#pragma once
// What kind of tender a tender type is, decided once where its record comes in (the server's
// row, a stored record, a parked ticket's payment), and what each kind does differently. The
// payment card, its rows, the sale's payments and the held tickets read the kind's traits;
// none of them looks at a tender type's code or name again.
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace velk {

enum class TenderKind {
    Cash,            // code "X": money in the drawer
    Other,           // any other tender type of the server: cards, cheques, transfers ...
    Yappy,           // the Yappy QR payment
    RetireeDiscount, // code "R": the retiree discount
    GlobalDiscount,  // code "G": a discount on the whole order
};

// Every kind, in the order of the enumeration.
inline constexpr std::array kTenderKinds = {TenderKind::Cash, TenderKind::Other, TenderKind::Yappy,
                                            TenderKind::RetireeDiscount, TenderKind::GlobalDiscount};

// What differs from one kind to another.
struct TenderTraits {
    // Takes its amount off the total as a discount line instead of paying it.
    bool discount = false;
    // A discount whose amount the program figures (a share of the total), applied by its button
    // and locked; a discount without it takes the amount typed, cut to what is left to take.
    bool amountByProgram = false;
    // May pay more than is left to pay: the excess is given back as change, from it alone.
    bool givesChange = false;
    // Charged through the outside QR service: its amount counts only once the customer paid the
    // code, and the sale carries the service's transaction with it.
    bool needsService = false;
    // A return may use its row: a payment pays the goods back through it, a discount lowers
    // what is paid back. A service payment can't be paid back through the card.
    bool usableOnReturn = false;

    // A discount of the program's amount (the retiree's), one of the amount typed (global).
    bool programDiscount() const { return discount && amountByProgram; }
    bool typedDiscount() const { return discount && !amountByProgram; }

    bool operator==(const TenderTraits &) const = default;
};

const TenderTraits &tenderTraits(TenderKind kind);
// The kind's name as the program's own records and logs write it ("cash", "yappy", ...).
QString tenderKindName(TenderKind kind);

// The one place that tells a tender type's kind: by the code of its tender type reference ("R"
// retiree discount, "G" global discount, "X" cash) and by its name, the only mark of the Yappy
// tender type (one whose name holds "yappy" in any case that is no discount). Without a code,
// only the name counts.
TenderKind tenderKindOf(const std::optional<QString> &code, const QString &name);

} // namespace velk
