#include "order/line_dialog_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/qml_values.h"
#include "app/text_controller.h"
#include "order/money.h"
#include "order/order_totals.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

constexpr int kMaxQuantityDigits = 6;
constexpr qint64 kMaxQuantity = 999999;

QString twoDecimalsOrEmpty(double value)
{
    return value == 0 ? QString() : QString::number(value, 'f', 2);
}

} // namespace

LineDialogState::LineDialogState(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_quantity(new TextController(this))
    , m_price(new TextController(this))
    , m_discount(new TextController(this))
    , m_description(new TextController(this))
{
    const Json &src = m_setup.source;
    if (auto l = jsonNumber(src, "PriceList"))
        m_listPrice = *l;
    else if (auto l2 = jsonNumber(src, "priceList"))
        m_listPrice = *l2;
    else
        m_listPrice = jsonNumber(src, "price").value_or(0.0);

    if (isEdit()) {
        m_openingPrice = jsonNumber(src, "price").value_or(jsonNumber(src, "PriceActual").value_or(0.0));
        m_taxId = jsonRefId(src, "C_Tax_ID");
        if (!m_taxId)
            m_taxId = jsonRefId(src, "tax");
        m_quantity->setText(jsonAsText(src, "quantity").value_or(u"1"_s));
        m_discount->setText(twoDecimalsOrEmpty(jsonNumber(src, "Discount").value_or(0.0)));
        m_description->setText(jsonAsText(src, "Description").value_or(QString()));
    } else {
        m_openingPrice = jsonNumber(src, "price").value_or(0.0);
        m_taxId = jsonRefId(src, "tax");
        if (!m_taxId)
            m_taxId = m_setup.selectedTaxId;
        m_quantity->setText(u"1"_s);
        m_discount->setText(twoDecimalsOrEmpty(calcDiscount(m_listPrice, m_openingPrice)));
    }
    m_price->setText(twoDecimalsOrEmpty(m_openingPrice));
}

double LineDialogState::calcPrice(double listPrice, double discount)
{
    return listPrice * (1 - discount / 100);
}

double LineDialogState::calcDiscount(double listPrice, double price)
{
    return lineDiscountPercent(listPrice, price);
}

LineDialogState::QuantityReading LineDialogState::readQuantity(const QString &text)
{
    const QString t = text.trimmed();
    QuantityReading r;
    if (t.contains(u'.') || t.contains(u',')) {
        r.refusal = u"quantityRefusedWholeUnits"_s;
        return r;
    }
    qint64 units = 0;
    int digits = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') {
            r.refusal = u"quantityRefusedCharacters"_s;
            return r;
        }
        if (units > 0 || c != u'0')
            ++digits;
        units = digits > kMaxQuantityDigits ? units : units * 10 + (c.unicode() - u'0');
    }
    if (digits > kMaxQuantityDigits)
        r.refusal = u"quantityRefusedTooLarge"_s;
    else if (units < 1)
        r.refusal = u"quantityMustBePositive"_s;
    else
        r.units = units;
    return r;
}

std::optional<double> LineDialogState::readPercent(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    t.replace(u',', u'.');
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QString LineDialogState::title() const
{
    const auto name = jsonAsText(m_setup.source, "name");
    return name ? *name : u"Producto"_s;
}

QString LineDialogState::confirmText() const
{
    return isEdit() ? u"Editar"_s : uiText(u"add"_s);
}

QString LineDialogState::listPriceText() const
{
    return formatMoney(money::r2(m_listPrice));
}

QString LineDialogState::priceHint() const
{
    const Json *price = member(m_setup.source, "price");
    if (price && price->is_number() && price->get<double>() == 0)
        return jsonAsText(*price).value_or(QString());
    return QString();
}

QVariantList LineDialogState::taxes() const
{
    QVariantList out;
    for (const auto &tax : m_setup.taxes) {
        QVariantMap m;
        m.insert(u"id"_s, toVariant(tax.id));
        m.insert(u"name"_s, tax.nameText());
        m.insert(u"label"_s, tax.nameText() + u" ("_s + jsonAsText(tax.rate).value_or(QString()) + u"%)"_s);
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
    std::optional<qint64> next;
    if (!isNoneVariant(id)) {
        bool ok = false;
        const qint64 n = plainVariant(id).toLongLong(&ok);
        if (ok)
            next = n;
    }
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
    for (const auto &d : Dialogs::instance().pending())
        if (d.state == this)
            return d.handle;
    return 0;
}

void LineDialogState::increment()
{
    const qint64 n = readQuantity(m_quantity->text()).units.value_or(1);
    if (n < kMaxQuantity)
        m_quantity->setText(QString::number(n + 1));
}

void LineDialogState::decrement()
{
    const qint64 n = readQuantity(m_quantity->text()).units.value_or(1);
    if (n > 1)
        m_quantity->setText(QString::number(n - 1));
}

void LineDialogState::priceEdited(const QString &text)
{
    // A price that does not read leaves the discount as it was: the field says why.
    const money::MoneyReading price = money::readMoney(text);
    if (!priceEditable() || !price.ok())
        return;
    m_discount->setText(QString::number(calcDiscount(m_listPrice, price.amount()), 'f', 2));
}

void LineDialogState::discountEdited(const QString &text)
{
    if (!priceEditable() || text == u"-")
        return;
    m_price->setText(QString::number(calcPrice(m_listPrice, readPercent(text).value_or(0.0)), 'f', 2));
}

void LineDialogState::submit()
{
    if (!m_submitting)
        emit submitRequested();
}

} // namespace velk
