/*
 * Fills the fields of the line dialog from an existing line or a product, then keeps the price and
 * discount texts in step as the user edits them. Both conversions start from the base price set in
 * the constructor, so repeated edits do not compound. The discount shown beside the list price is
 * worked out separately, from the list price and the current price text. Submitting only emits a
 * signal; the submitting flag is set from outside and holds back further requests.
 */
#include "order/line_dialog_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "cache/product_record.h"
#include "order/money.h"
#include "order/order_totals.h"
#include "order/quantities.h"
#include "printing/print_format.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

// A zero gives an empty text, so a price or discount of nothing opens as a blank field.
QString twoDecimalsOrEmpty(double value)
{
    return value == 0 ? QString() : formatAmountUngrouped(value);
}

// A discount as the dialog writes it: what the price takes off, never below 0.
QString discountText(double percent)
{
    return formatAmountUngrouped(std::max(0.0, money::r2(percent)));
}

} // namespace

LineDialogState::LineDialogState(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_quantity(new TextController(this))
    , m_price(new TextController(this))
    , m_discount(new TextController(this))
    , m_description(new TextController(this))
    , m_quantityCheck(new QuantityFieldCheck(this))
{
    m_quantityCheck->setPrecision(quantityPrecision());

    if (const std::optional<OrderEntryLine> &line = m_setup.line) {
        m_listPrice = line->listPrice;
        m_openingPrice = line->price;
        m_taxId = line->taxId;
        m_quantity->setText(quantityText(line->quantity));
        m_description->setText(line->description);
        // The price the line sells at: the product's price when the line was added.
        m_basePrice = money::r2(line->catalogPriceAtAdd.value_or(m_openingPrice));
    } else {
        // With neither a line nor a product, an empty record stands in for the product.
        const ProductRecord product = m_setup.product.value_or(ProductRecord());
        m_listPrice = product.priceList;
        m_openingPrice = product.price.value_or(0.0);
        m_taxId = jsonRefId(product.tax);
        if (!m_taxId)
            m_taxId = m_setup.selectedTaxId;
        m_quantity->setText(u"1"_s);
        m_basePrice = money::r2(m_openingPrice);
    }
    // Overrides the tax taken above. Only the outer optional is tested, so a fixed tax of none
    // really clears the tax.
    if (m_setup.fixedTax)
        m_taxId = *m_setup.fixedTax;
    m_discount->setText(twoDecimalsOrEmpty(std::max(0.0, money::r2(calcDiscount(m_basePrice, money::r2(m_openingPrice))))));
    m_price->setText(twoDecimalsOrEmpty(m_openingPrice));
    // Connected after the opening texts are set; from here on, typed and computed prices alike
    // refresh the list price discount.
    connect(m_price, &TextController::textChanged, this, &LineDialogState::lineDiscountTextChanged);
}

double LineDialogState::calcPrice(double basePrice, double discount)
{
    // A base of 20.00 with 25 off gives 15.00; the result is not rounded here.
    return basePrice * (1 - discount / 100);
}

double LineDialogState::calcDiscount(double basePrice, double price)
{
    return lineDiscountPercent(basePrice, price);
}

QString LineDialogState::title() const
{
    if (m_setup.line)
        return m_setup.line->name;
    if (m_setup.product)
        return m_setup.product->name;
    return u"Producto"_s;
}

QString LineDialogState::confirmText() const
{
    // Follows the line key, while the title and the opening values follow the line itself.
    return isEdit() ? u"Editar"_s : uiText(u"add"_s);
}

QString LineDialogState::listPriceText() const
{
    return formatMoney(money::r2(m_listPrice));
}

QString LineDialogState::lineDiscountText() const
{
    const money::MoneyReading price = money::readMoney(m_price->text());
    const double percent = money::r2(lineDiscountPercent(money::r2(m_listPrice), price.amount()));
    if (!price.ok() || percent <= 0)
        return QString();
    return uiText(u"ticketDiscountLabel"_s) + u": "_s + QString::number(percent, 'f', 2) + u'%';
}

int LineDialogState::quantityPrecision() const
{
    return m_setup.line ? m_setup.line->unitPrecision() : unitPrecisionOfProduct(m_setup.product.value_or(ProductRecord()));
}

QString LineDialogState::taxFixedText() const
{
    return m_setup.taxFixedReason.isEmpty() ? QString() : uiText(m_setup.taxFixedReason);
}

QString LineDialogState::priceHint() const
{
    if (m_setup.line)
        return m_setup.line->price == 0 ? u"0"_s : QString();
    // A product with no price at all does not equal 0.0 and gets no hint.
    if (m_setup.product && m_setup.product->price == 0.0)
        return doubleToText(*m_setup.product->price);
    return QString();
}

QVariantList LineDialogState::taxes() const
{
    QVariantList out;
    for (const auto &tax : m_setup.taxes) {
        QVariantMap m;
        m.insert(u"id"_s, toVariant(tax.id));
        m.insert(u"name"_s, tax.nameText());
        m.insert(u"label"_s, print::taxLabel(tax.nameText(), tax.rateNumber().value_or(0.0), jsonAsText(tax.rate).value_or(QString())));
        out.append(m);
    }
    return out;
}

QVariant LineDialogState::taxIdVariant() const
{
    return m_taxId ? QVariant::fromValue<qint64>(*m_taxId) : QVariant();
}

void LineDialogState::setTaxId(const QVariant &id)
{
    // A write from QML is dropped without a signal when the tax is fixed.
    if (!taxEditable())
        return;
    const std::optional<qint64> next = idFromQml(id);
    if (next == m_taxId)
        return;
    m_taxId = next;
    emit taxIdChanged();
}

void LineDialogState::setSubmitting(bool on)
{
    if (on == m_submitting)
        return;
    m_submitting = on;
    emit submittingChanged();
}

int LineDialogState::handle() const
{
    // The pending dialogs hold the handle, so it is found by this object's address.
    for (const auto &d : Dialogs::instance().pending())
        if (d.state == this)
            return d.handle;
    return 0;
}

void LineDialogState::increment()
{
    const QuantityReading q = readQuantity(m_quantity->text(), quantityPrecision());
    // Text that does not read counts as 1, so the button then writes 2. When one more would pass
    // the maximum, the text stays as it is.
    const double n = q.ok() ? q.value() : 1.0;
    if (n + 1 <= double(kMaxLineQuantity))
        m_quantity->setText(quantityText(n + 1));
}

void LineDialogState::decrement()
{
    const QuantityReading q = readQuantity(m_quantity->text(), quantityPrecision());
    const double n = q.ok() ? q.value() : 1.0;
    // Nothing at or below 1 is lowered, though a fraction above it can land below: 1.25 becomes
    // 0.25, and 0.25 stays.
    if (n > 1)
        m_quantity->setText(quantityText(n - 1));
}

void LineDialogState::priceEdited(const QString &text)
{
    // A price that does not read leaves the discount as it was: the field says why.
    const money::MoneyReading price = money::readMoney(text);
    if (!priceEditable() || !price.ok())
        return;
    // Measured against the base price, not the list price; a negative result is written as 0.
    m_discount->setText(discountText(calcDiscount(m_basePrice, price.amount())));
}

void LineDialogState::discountEdited(const QString &text)
{
    // A discount that does not read (a minus, above 100 %) leaves the price as it was: the field
    // says why.
    const money::MoneyReading percent = money::readPercent(text);
    if (!priceEditable() || !percent.ok())
        return;
    // An empty discount reads as 0 and puts the base price back.
    m_price->setText(formatAmountUngrouped(calcPrice(m_basePrice, percent.amount())));
}

void LineDialogState::submit()
{
    if (!m_submitting)
        emit submitRequested();
}

} // namespace velk
