/*
 * Sorts a tender type into a kind by its code and name, and answers what that kind does from a
 * table built at compile time. The table is filled by list position but read by enum value, so a
 * static_assert keeps the two orders equal. The names for records come from a separate switch.
 */
#include "order/tender_kind.h"

using namespace Qt::StringLiterals;

namespace velk {

namespace {

constexpr TenderTraits traitsOf(TenderKind kind)
{
    switch (kind) {
    case TenderKind::Cash:
        return {.discount = false, .amountByProgram = false, .givesChange = true, .needsService = false, .usableOnReturn = true};
    case TenderKind::Other:
        return {.discount = false, .amountByProgram = false, .givesChange = false, .needsService = false, .usableOnReturn = true};
    case TenderKind::Yappy:
        return {.discount = false, .amountByProgram = false, .givesChange = false, .needsService = true, .usableOnReturn = false};
    case TenderKind::RetireeDiscount:
        return {.discount = true, .amountByProgram = true, .givesChange = false, .needsService = false, .usableOnReturn = true};
    case TenderKind::GlobalDiscount:
        return {.discount = true, .amountByProgram = false, .givesChange = false, .needsService = false, .usableOnReturn = true};
    }
    return {};
}

constexpr auto kTraits = [] {
    std::array<TenderTraits, kTenderKinds.size()> table{};
    for (std::size_t i = 0; i < kTenderKinds.size(); ++i)
        table[i] = traitsOf(kTenderKinds[i]);
    return table;
}();

// Compares each position with the enum value listed there: Yappy has value 2 and must stand at
// index 2, or tenderTraits would return another kind's traits.
constexpr bool kindsInOrder()
{
    for (std::size_t i = 0; i < kTenderKinds.size(); ++i)
        if (static_cast<std::size_t>(kTenderKinds[i]) != i)
            return false;
    return true;
}
static_assert(kindsInOrder(), "kTenderKinds lists every kind in the order of the enumeration");

} // namespace

const TenderTraits &tenderTraits(TenderKind kind)
{
    // at() throws for a value past the table's end, so a new kind has to join kTenderKinds as
    // well.
    return kTraits.at(static_cast<std::size_t>(kind));
}

QString tenderKindName(TenderKind kind)
{
    switch (kind) {
    case TenderKind::Cash:
        return u"cash"_s;
    case TenderKind::Other:
        return u"other"_s;
    case TenderKind::Yappy:
        return u"yappy"_s;
    case TenderKind::RetireeDiscount:
        return u"retireeDiscount"_s;
    case TenderKind::GlobalDiscount:
        return u"globalDiscount"_s;
    }
    return QString();
}

TenderKind tenderKindOf(const std::optional<QString> &code, const QString &name)
{
    if (code == u"R"_s)
        return TenderKind::RetireeDiscount;
    if (code == u"G"_s)
        return TenderKind::GlobalDiscount;
    // Tested after the discounts but before cash: code "G" named "Yappy promo" stays a discount,
    // while code "X" named "Yappy" becomes Yappy.
    if (name.toLower().contains(u"yappy"_s))
        return TenderKind::Yappy;
    if (code == u"X"_s)
        return TenderKind::Cash;
    return TenderKind::Other;
}

} // namespace velk
