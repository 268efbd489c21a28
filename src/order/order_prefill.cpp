// The order-entry screen's search fields, its product picker with the merge of the result,
// and the copy of an existing order (duplicate, convert, refund).
#include "order/order_new_page_state.h"

#include "api/log.h"
#include "api/session.h"
#include "app/category_filter_sheet.h"
#include "app/dialogs.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/toast_message.h"
#include "cache/bpartner_repository.h"
#include "order/money.h"
#include "order/order_fetch.h"
#include "order/order_requests.h"
#include "order/order_totals.h"
#include "order/product_selection_popup.h"
#include "order/quantities.h"
#include "order/line_rules.h"
#include "order/refund_limits.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velk {

using money::r2;

namespace {

std::optional<double> firstNumberOf(const Json &obj, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (auto n = jsonNumber(obj, k))
            return n;
    return std::nullopt;
}

// The first present key's value, or null.
const Json *firstPresent(const Json &obj, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const Json *m = member(obj, k);
        if (m && !m->is_null())
            return m;
    }
    return nullptr;
}

// A two-button question with a warning mark: true only for "yes".
QCoro::Task<bool> askWithWarning(QString title, QString message)
{
    QVariantMap args;
    args.insert(u"title"_s, title);
    args.insert(u"message"_s, message);
    const QString kind = u"WarningConfirmDialog"_s;
    const QVariant answer = co_await Dialogs::instance().custom(kind, args);
    co_return answer.isValid() && answer.toBool();
}

bool answerCreated(const QVariant &answer)
{
    const QVariantMap map = plainVariant(answer).toMap();
    return plainVariant(map.value(u"created"_s)).toBool();
}

} // namespace

// --- what QML reads ---

QString OrderNewPageState::userName() const
{
    return UserData::name.value_or(QString());
}

bool OrderNewPageState::isPOSMode() const
{
    return POS::isPOS;
}

bool OrderNewPageState::showPaymentsCard() const
{
    return POS::isPOS && POS::multiplePaymentsOn();
}

QVariantList OrderNewPageState::categoryChips() const
{
    QVariantList out;
    for (qint64 id : _selectedCategories) {
        QString name = u"Categoría"_s;
        for (const auto &c : _categories)
            if (jsonRefId(c.id) == id) {
                name = jsonAsText(c.name).value_or(name);
                break;
            }
        out.append(QVariantMap{{u"id"_s, QVariant::fromValue<qint64>(id)}, {u"name"_s, name}});
    }
    return out;
}

bool OrderNewPageState::hasChangedPrices() const
{
    return std::any_of(_invoiceLines.begin(), _invoiceLines.end(),
                       [](const OrderEntryLine &l) { return l.priceSyncState() == u"changed"; });
}

std::optional<qint64> OrderNewPageState::effectivePriceList() const
{
    if (POS::isPOS)
        return POS::priceListId;
    return _bpartnerPriceListId ? _bpartnerPriceListId : POS::priceListId;
}

// --- taps ---

void OrderNewPageState::chooseSalesRep(const QVariant &id)
{
    if (_refuseWhileProcessing())
        return;
    bool ok = false;
    const qint64 value = plainVariant(id).toLongLong(&ok);
    if (isNoneVariant(id) || !ok)
        return;
    _salesRepId = value;
    setState();
}

void OrderNewPageState::chooseDocAction(const QVariant &code)
{
    if (_refuseWhileProcessing())
        return;
    if (isNoneVariant(code))
        return;
    _docActionCode = plainVariant(code).toString();
    setState();
}

void OrderNewPageState::selectCustomer(const QVariant &record)
{
    selectCustomer(recordFromQml(record));
}

void OrderNewPageState::selectCustomer(const Json &record)
{
    if (_refuseWhileProcessing())
        return;
    if (record.is_object())
        startDetached(this, u"selectCustomer"_s, [record](OrderNewPageState &s) { return s._onCustomerSelected(record); });
}

void OrderNewPageState::removeCustomer()
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"removeCustomer"_s, [](OrderNewPageState &s) { return s._removeCustomer(); });
}

void OrderNewPageState::createCustomer(const QString &typed)
{
    if (_refuseWhileProcessing())
        return;
    startDetached(this, u"createCustomer"_s, [typed](OrderNewPageState &s) { return s._createCustomer(typed); });
}

void OrderNewPageState::createProduct(const QString &typed)
{
    startDetached(this, u"createProduct"_s, [typed](OrderNewPageState &s) { return s._createProduct(typed); });
}

void OrderNewPageState::reloadCustomers()
{
    startDetached(this, u"_loadBPartner"_s, [](OrderNewPageState &s) { return s._loadBPartner(); });
}

void OrderNewPageState::reloadProducts()
{
    startDetached(this, u"_loadProduct"_s, [](OrderNewPageState &s) { return s._loadProduct(true, true); });
}

void OrderNewPageState::showCategorySheet()
{
    startDetached(this, u"showCategorySheet"_s, [](OrderNewPageState &s) { return s._showCategoryFilter(); });
}

void OrderNewPageState::showProductPicker()
{
    if (_refuseWhileProcessing() || _refuseNewLineOnRefund())
        return;
    startDetached(this, u"showProductPicker"_s, [](OrderNewPageState &s) { return s._showProductSelectionPopup(); });
}

void OrderNewPageState::removeCategoryChip(const QVariant &id)
{
    bool ok = false;
    const qint64 value = plainVariant(id).toLongLong(&ok);
    if (ok)
        _removeCategory(value);
}

// --- customer field ---

QCoro::Task<void> OrderNewPageState::_onCustomerSelected(Json record)
{
    QPointer<OrderNewPageState> self(this);
    const std::optional<qint64> chosenId = jsonRefId(record, "id");
    if (!POS::isPOS && _customerId && chosenId != _customerId && !_invoiceLines.empty()) {
        const QString title = uiText(u"changeClient"_s);
        const QString message = uiText(u"changeClientWarning"_s);
        const bool yes = co_await askWithWarning(title, message);
        if (!stillShown(self))
            co_return;
        if (!yes) {
            const QString current = co_await chosenCustomerName();
            if (!stillShown(self))
                co_return;
            _customerController->setText(current);
            setState();
            co_return;
        }
        const bool emptied = co_await emptyLinesForCustomerChange();
        if (!self || !emptied)
            co_return;
    }
    if (_refuseWhileProcessing())
        co_return;
    const std::optional<qint64> before = effectivePriceList();
    _bpartnerPriceListId = jsonRefId(record, "M_PriceList_ID");
    _customerId = chosenId;
    const Json *location = member(record, "C_BPartner_Location_ID");
    _hasLocationBPartner = location && !location->is_null();
    if (auto name = jsonAsText(record, "name"))
        _customerController->setText(*name);
    setState();
    _validateForm();
    if (!POS::isPOS && effectivePriceList() != before) {
        ProductSelectionPopup::clearGlobalCache();
        co_await _loadProduct(true, true);
    }
}

QCoro::Task<QString> OrderNewPageState::chosenCustomerName()
{
    for (const auto &c : _customers)
        if (jsonRefId(c, "id") == _customerId)
            co_return jsonAsText(c, "name").value_or(QString());
    if (!_customerId)
        co_return QString();
    std::optional<Json> stored;
    try {
        stored = co_await BPartnerRepository::instance().readById(*_customerId);
    } catch (const std::exception &) {
        // no stored record: no name
    }
    co_return stored ? jsonAsText(*stored, "name").value_or(QString()) : QString();
}

QCoro::Task<bool> OrderNewPageState::emptyLinesForCustomerChange()
{
    QPointer<OrderNewPageState> self(this);
    const bool reset = co_await m_paymentCard->_resetPaymentsForProductChange();
    if (!self || !reset)
        co_return false;
    _invoiceLines.clear();
    _recalculateSummary();
    co_return true;
}

QCoro::Task<void> OrderNewPageState::_removeCustomer()
{
    QPointer<OrderNewPageState> self(this);
    if (!POS::isPOS) {
        if (!_invoiceLines.empty()) {
            const QString title = uiText(u"removeCustomerTitle"_s);
            const QString message = uiText(u"removeCustomerWarning"_s);
            const bool yes = co_await askWithWarning(title, message);
            if (!stillShown(self) || !yes)
                co_return;
        }
        const bool reset = co_await m_paymentCard->_resetPaymentsForProductChange();
        if (!self || !reset)
            co_return;
    }
    if (_refuseWhileProcessing())
        co_return;
    _customerId.reset();
    _bpartnerPriceListId.reset();
    _customerController->clear();
    if (!POS::isPOS) {
        _invoiceLines.clear();
        _recalculateSummary();
    }
    setState();
    _validateForm();
    if (!POS::isPOS) {
        ProductSelectionPopup::clearGlobalCache();
        co_await _loadProduct(true, true);
    }
}

QCoro::Task<void> OrderNewPageState::_createCustomer(QString typed)
{
    QPointer<OrderNewPageState> self(this);
    const std::optional<qint64> before = effectivePriceList();
    if (!POS::isPOS && _customerId && !_invoiceLines.empty()) {
        const QString title = uiText(u"changeClient"_s);
        const QString message = uiText(u"changeClientWarning"_s);
        const bool yes = co_await askWithWarning(title, message);
        if (!stillShown(self) || !yes)
            co_return;
        const bool emptied = co_await emptyLinesForCustomerChange();
        if (!self || !emptied)
            co_return;
    }
    const QString page = u"BPartnerNewPage"_s;
    const QVariantMap args{{u"initialName"_s, typed}};
    const QVariant answer = co_await Navigator::instance().push(page, args);
    if (!stillShown(self) || !answerCreated(answer))
        co_return;
    const Json bpartner = recordFromQml(plainVariant(answer).toMap().value(u"bpartner"_s));
    const std::optional<qint64> priceList = jsonRefId(bpartner, "M_PriceList_ID");
    _customerController->setText(jsonAsText(bpartner, "Name").value_or(QString()));
    _customerId = jsonRefId(bpartner, "id");
    _bpartnerPriceListId = priceList;
    _hasLocationBPartner = true;
    setState();
    _validateForm();
    _loadBPartner();
    if (!POS::isPOS && effectivePriceList() != before) {
        ProductSelectionPopup::clearGlobalCache();
        co_await _loadProduct(true, true);
    }
}

// --- product field ---

QCoro::Task<void> OrderNewPageState::_createProduct(QString typed)
{
    QPointer<OrderNewPageState> self(this);
    const QString page = u"ProductNewPage"_s;
    const QVariantMap args{{u"initialName"_s, typed}};
    const QVariant answer = co_await Navigator::instance().push(page, args);
    if (!stillShown(self) || !answerCreated(answer))
        co_return;
    const Json product = recordFromQml(plainVariant(answer).toMap().value(u"product"_s));
    QString name = typed;
    if (auto n = jsonAsText(product, "name"))
        name = *n;
    else if (auto n2 = jsonAsText(product, "Name"))
        name = *n2;
    _productController->setText(name);
    setState();
    _loadProduct(true, true);
}

QCoro::Task<std::vector<Json>> OrderNewPageState::_searchProductSuggestions(QString text)
{
    ProductPageQuery query;
    query.categoryID = _selectedCategories.ids();
    query.searchTerm = text.trimmed();
    query.priceListID = _bpartnerPriceListId;
    query.preferCache = false;
    query.waitForStock = true;
    ProductPage page = co_await fetchProductPage(std::move(query));
    co_return std::move(page.items);
}

QCoro::Task<void> OrderNewPageState::_showCategoryFilter()
{
    QPointer<OrderNewPageState> self(this);
    QVariantList categories;
    for (const auto &c : _categories)
        categories.append(toVariant(c.toJson()));
    QSet<qint64> selected;
    for (qint64 id : _selectedCategories)
        selected.insert(id);
    const std::optional<QSet<qint64>> chosen = co_await showCategoryFilterSheet(this, categories, selected);
    if (!stillShown(self) || !chosen)
        co_return;
    // The sheet's set has no order: the loaded categories' order is kept for the chips.
    IdSet next;
    for (qint64 id : _selectedCategories)
        if (chosen->contains(id))
            next.insert(id);
    for (const auto &c : _categories)
        if (auto id = jsonRefId(c.id); id && chosen->contains(*id))
            next.insert(*id);
    for (qint64 id : *chosen)
        next.insert(id);
    _selectedCategories = next;
    setState();
    _loadProduct(false, true);
}

void OrderNewPageState::_removeCategory(qint64 id)
{
    _selectedCategories.remove(id);
    setState();
    _loadProduct(false, true);
}

// --- product picker ---

QCoro::Task<void> OrderNewPageState::_showProductSelectionPopup()
{
    QPointer<OrderNewPageState> self(this);
    std::vector<Json> lines;
    for (const auto &l : _invoiceLines)
        lines.push_back(l.values);
    std::function<void(std::vector<qint64>)> onCategories = [self](std::vector<qint64> ids) {
        if (!stillShown(self))
            return;
        self->_selectedCategories = IdSet();
        for (qint64 id : ids)
            self->_selectedCategories.insert(id);
        self->setState();
        self->_loadProduct(false, true);
    };
    // At a terminal every product shows at the terminal's price list whoever the customer is, so
    // the picker (and the favourites kept per price list) follows that list.
    const std::optional<ProductSelectionResult> result = co_await ProductSelectionPopup::show(
        _selectedCategories.ids(), std::move(lines), _productController->text().trimmed(), onCategories,
        POS::isPOS ? POS::priceListId : _bpartnerPriceListId);
    if (!stillShown(self) || !result)
        co_return;
    _selectedCategories = IdSet();
    for (qint64 id : result->selectedCategories)
        _selectedCategories.insert(id);

    // What the merge would write, through the lines' gate before anything is reset.
    std::vector<OrderEntryLine> preview = _invoiceLines;
    const SelectionMerge planned = mergeSelection(preview, *result, newLineMaker());
    std::vector<Json> changed;
    for (const OrderEntryLine &line : preview) {
        const auto product = ProductSelectionPopupState::_productID(line.values);
        if (line.key == 0 || (product && planned.changedProducts.count(*product)))
            changed.push_back(line.values);
    }
    // Without a terminal the picker's result leaves the payments as they are.
    const std::unique_ptr<LineChangeTurn> turn = co_await _passLineGate(std::move(changed), POS::terminalId.has_value());
    if (!self || !turn)
        co_return;
    const std::vector<quint64> created = _mergeProductSelection(*result);
    setState();
    for (quint64 key : created)
        if (OrderEntryLine *line = lineByKey(key))
            _startPriceValidation(*line);
    _recalculateSummary();
    // Also without a terminal: the totals and the process button must follow the merge now.
    _validateForm();
}

std::function<Json(const Json &, double)> OrderNewPageState::newLineMaker() const
{
    return [this](const Json &record, double quantity) {
        Json values = _lineFromProductRecord(record, quantity);
        const Json *fromCache = member(record, "fromCache");
        values["priceSyncState"] = fromCache && fromCache->is_boolean() && fromCache->get<bool>() ? "pending" : "valid";
        return values;
    };
}

SelectionMerge mergeSelection(std::vector<OrderEntryLine> &lines, const ProductSelectionResult &result,
                              const std::function<Json(const Json &, double)> &newLine)
{
    SelectionMerge merge;
    const auto chosen = [&result](qint64 id) -> std::optional<double> {
        auto it = result.quantities.find(id);
        return it == result.quantities.end() ? std::nullopt : std::optional<double>(it->second);
    };
    const auto initial = [&result](qint64 id) -> double {
        auto it = result.initialQuantities.find(id);
        return it == result.initialQuantities.end() ? 0.0 : it->second;
    };
    const auto lineProduct = [](const OrderEntryLine &line) {
        return ProductSelectionPopupState::_productID(line.values);
    };
    // Quantities compared and written at the finest precision a unit takes, without the binary
    // noise of their decimals.
    const auto sameQuantity = [](double a, double b) {
        return quantityWithin(a, b) && quantityWithin(b, a);
    };
    const auto kept = [](double quantity) { return quantityJson(quantityCutTo(quantity, kMaxUnitPrecision)); };

    // 1. Products already in the order whose quantity the user changed.
    std::set<qint64> inOrder;
    for (const auto &line : lines)
        if (auto id = lineProduct(line))
            inOrder.insert(*id);
    for (qint64 id : inOrder) {
        const auto q = chosen(id);
        if (!q || sameQuantity(*q, initial(id)))
            continue;
        merge.changedProducts.insert(id);
        if (*q <= 0) {
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [&](const OrderEntryLine &l) { return lineProduct(l) == id; }),
                        lines.end());
            continue;
        }
        // The product's lines keep everything of their own; the total becomes the chosen
        // quantity, added to or taken from the last lines of the product.
        double total = 0;
        std::vector<std::size_t> positions;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lineProduct(lines[i]) == id) {
                positions.push_back(i);
                total += lines[i].quantity();
            }
        const double target = *q;
        if (target >= total) {
            OrderEntryLine &last = lines[positions.back()];
            last.values["quantity"] = kept(last.quantity() + (target - total));
            continue;
        }
        double excess = total - target;
        std::vector<std::size_t> removed;
        for (auto it = positions.rbegin(); it != positions.rend() && excess > 1e-9; ++it) {
            OrderEntryLine &line = lines[*it];
            const double q0 = line.quantity();
            if (q0 <= excess + 1e-9) {
                excess -= q0;
                removed.push_back(*it);
            } else {
                line.values["quantity"] = kept(q0 - excess);
                excess = 0;
            }
        }
        for (std::size_t at : removed) // descending positions
            lines.erase(lines.begin() + std::ptrdiff_t(at));
    }

    // 2. Products that were not in the order: new lines, without a handle yet.
    std::set<qint64> met = inOrder;
    for (const Json &record : result.products) {
        const auto id = jsonRefId(record, "id");
        if (!id || met.count(*id))
            continue;
        const auto q = chosen(*id);
        if (!q || *q <= 0)
            continue;
        if (!productRecordPrice(record)) {
            merge.unpriced = true;
            continue;
        }
        OrderEntryLine line = OrderEntryLine::fromJson(newLine(record, *q));
        line.key = 0;
        lines.push_back(std::move(line));
        met.insert(*id);
    }
    return merge;
}

std::vector<quint64> OrderNewPageState::_mergeProductSelection(const ProductSelectionResult &result)
{
    const SelectionMerge merge = mergeSelection(_invoiceLines, result, newLineMaker());
    std::vector<quint64> created;
    for (OrderEntryLine &line : _invoiceLines)
        if (line.key == 0) {
            line.key = m_nextLineKey++;
            created.push_back(line.key);
        }
    if (merge.unpriced)
        ToastMessage::show(uiText(u"productWithoutPrice"_s), ToastType::warning);
    return created;
}

Json OrderNewPageState::_lineFromProductRecord(const Json &record, double quantity) const
{
    Json values = record;
    const double price = r2(firstNumberOf(record, {"price", "Price"}).value_or(0.0));
    std::optional<qint64> taxId = jsonRefId(record, "C_Tax_ID");
    if (!taxId)
        taxId = jsonRefId(record, "tax");
    if (!taxId && _selectedTax)
        taxId = _selectedTax->taxId();
    const double listPrice = r2(firstNumberOf(record, {"PriceList", "priceList", "price"}).value_or(0.0));
    values["quantity"] = quantityJson(quantity);
    values["price"] = price;
    values["C_Tax_ID"] = taxId ? Json(*taxId) : Json();
    const Json *description = member(record, "Description");
    values["Description"] = description && !description->is_null() ? *description : Json("");
    values["PriceList"] = listPrice;
    values["Discount"] = r2(lineDiscountPercent(listPrice, price));
    values["catalogPriceAtAdd"] = price;
    return values;
}

// --- copy of an existing order ---

bool prefillCopiesPayments(bool paymentsCardShown, const std::optional<QString> &targetDocSubType,
                           const std::optional<QString> &docAction)
{
    if (!paymentsCardShown)
        return false;
    // A quotation ("OB" binding, "ON" non-binding offer) takes no money.
    if (targetDocSubType == u"OB"_s || targetDocSubType == u"ON"_s)
        return false;
    return docAction != u"DR"_s && docAction != u"--"_s;
}

std::optional<QString> OrderNewPageState::_targetDocSubType() const
{
    if (m_args.docSubTypeSO && !m_args.docSubTypeSO->isEmpty())
        return m_args.docSubTypeSO;
    if (!m_args.doctypeID || !POS::docTypesComplete.is_array())
        return std::nullopt;
    for (const Json &entry : POS::docTypesComplete)
        if (jsonRefId(entry, "id") == m_args.doctypeID)
            return jsonAsText(entry, "DocSubTypeSO");
    return std::nullopt;
}

QCoro::Task<void> OrderNewPageState::_prefillFromExistingOrder()
{
    QPointer<OrderNewPageState> self(this);
    if (!m_args.sourceOrderId)
        co_return;
    // However the copy ends, the order on the screen is kept from then on as it changes.
    const auto arm = qScopeGuard([self] {
        if (self && !self->isDisposed())
            self->armOrderInProgress();
    });
    const qint64 sourceId = *m_args.sourceOrderId;
    try {
        while (self && !isDisposed() && _isLoadingTaxes)
            co_await QCoro::sleepFor(100ms);
        if (POS::multiplePaymentsOn())
            while (self && !isDisposed() && m_paymentCard->isLoadingPayments())
                co_await QCoro::sleepFor(100ms);
        // The chosen action decides whether the copy takes the payments.
        while (self && !isDisposed() && _isLoadingDocumentActions)
            co_await QCoro::sleepFor(100ms);
        if (!stillShown(self))
            co_return;

        const std::optional<Json> order = co_await fetchOrderById(sourceId);
        if (!stillShown(self) || !order)
            co_return;

        // customer
        std::optional<qint64> customerId;
        QString customerName;
        if (const Json *bp = member(*order, "bpartner"); bp && bp->is_object()) {
            customerId = jsonRefId(*bp, "id");
            customerName = jsonAsText(*bp, "name").value_or(QString());
        } else if (const Json *ref = member(*order, "C_BPartner_ID"); ref && ref->is_object()) {
            customerId = jsonRefId(*ref, "id");
            customerName = jsonAsText(*ref, "identifier").value_or(QString());
        }
        if (customerId) {
            const bool hasLocation = co_await fetchBPartnerHasLocation(customerId);
            if (!stillShown(self))
                co_return;
            _applyPrefillCustomer(customerId, customerName, hasLocation);
        } else {
            _applyPrefillCustomer(std::nullopt, customerName, false);
        }

        // lines
        const Json *lines = firstPresent(*order, {"lines", "C_OrderLine", "orderLines"});
        std::vector<OrderEntryLine> built;
        if (lines && lines->is_array()) {
            for (const Json &row : *lines) {
                if (!row.is_object())
                    continue;
                if (isSaleDiscountLine(row))
                    continue;
                const double quantity = firstNumberOf(row, {"QtyOrdered", "QtyEntered", "quantity"}).value_or(1.0);
                // The line takes the decimals of its unit (the order is read with it); a line
                // whose unit is not known counts in whole units.
                const int precision = unitPrecisionOfOrderLine(row);
                const Json lineQuantity = quantityJson(quantityCutTo(quantity, precision));
                const Json *productRef = member(row, "M_Product_ID");
                const std::optional<qint64> productId = productRef ? jsonRefId(*productRef) : std::nullopt;
                if (!productId) {
                    // A line without a product (a charge) cannot be sold again as a product line.
                    CurrentLogMessage::add(u"Línea sin producto omitida al copiar la orden "_s
                                               + QString::number(sourceId) + u" (línea "_s
                                               + jsonAsText(row, "id").value_or(u"?"_s) + u")"_s,
                                           u"_prefillFromExistingOrder"_s, u"WARNING"_s);
                    continue;
                }
                QString name;
                if (auto n = jsonAsText(row, "Name")) {
                    name = *n;
                } else if (auto expanded = productRef && productRef->is_object() ? jsonAsText(*productRef, "Name")
                                                                                : std::nullopt) {
                    // The order is read with its products expanded: the product's own name.
                    name = *expanded;
                } else if (productRef && productRef->is_object() && has(*productRef, "identifier")) {
                    const QString identifier = jsonAsText(*productRef, "identifier").value_or(QString());
                    QStringList pieces = identifier.split(u'_');
                    pieces.removeFirst();
                    name = pieces.join(u' ');
                } else {
                    name = u"Producto"_s;
                }
                const double price = firstNumberOf(row, {"PriceActual", "Price", "price"}).value_or(0.0);
                Json tax;
                if (const Json *t = member(row, "C_Tax_ID"); t && !t->is_null())
                    tax = t->is_object() ? (member(*t, "id") ? *member(*t, "id") : Json()) : *t;
                else if (_selectedTax && _selectedTax->taxId())
                    tax = *_selectedTax->taxId();
                Json category;
                if (const Json *c = member(row, "Category"); c && !c->is_null())
                    category = *c;
                else if (const Json *pc = member(row, "M_Product_Category_ID"); pc && pc->is_object())
                    category = member(*pc, "identifier") ? *member(*pc, "identifier") : Json();
                const double listPrice = firstNumberOf(row, {"PriceList", "priceList", "Price", "price"}).value_or(0.0);
                const double discount = jsonNumber(row, "Discount").value_or(0.0);
                const Json *sku = firstPresent(row, {"SKU", "Value"});
                const Json *upc = member(row, "upc");
                const Json *description = member(row, "Description");

                Json line = Json::object();
                line["id"] = *productId;
                line["sku"] = sku ? *sku : Json("");
                line["upc"] = upc && !upc->is_null() ? *upc : Json("");
                line["category"] = category;
                line["name"] = ustr(name);
                line["price"] = price;
                line["quantity"] = lineQuantity;
                line[kUnitPrecisionKey] = precision;
                line["C_Tax_ID"] = tax;
                line["Description"] = description && !description->is_null() ? *description : Json("");
                line["PriceList"] = listPrice;
                line["Discount"] = discount;
                // What the sale sold on this line and at what price: a return gives back no more.
                if (m_args.isRefund) {
                    line[kSoldQuantityKey] = lineQuantity;
                    line[kSoldPriceKey] = price;
                    line[kSoldTaxKey] = tax;
                }
                built.push_back(OrderEntryLine::fromJson(line));
            }
        }
        if (!built.empty()) {
            _invoiceLines.clear();
            for (auto &l : built)
                _insertLine(std::move(l));
            _recalculateSummary();
            // The sale's discount comes with its goods: a return pays back what was paid for them.
            const double saleDiscount = m_args.isRefund ? saleDiscountBase(*lines) : 0.0;
            if (saleDiscount > 0 && _subtotal > 0)
                m_saleDiscount = SaleDiscountShare{saleDiscount, _subtotal};
        }

        // payments: only where the screen shows them, and never into a quotation or a draft
        const Json *payments = firstPresent(*order, {"payments", "C_POSPayment"});
        if (payments && payments->is_array() && !payments->empty()
            && prefillCopiesPayments(showPaymentsCard(), _targetDocSubType(), _docActionCode)) {
            std::vector<std::pair<qint64, double>> paid;
            for (const Json &p : *payments) {
                const std::optional<qint64> tender = jsonRefId(p, "C_POSTenderType_ID");
                if (!tender)
                    continue;
                const Json *amount = firstPresent(p, {"PayAmt", "Amount"});
                const std::optional<double> value = amount ? jsonNumber(*amount) : std::nullopt;
                paid.emplace_back(*tender, r2(value.value_or(0.0)));
            }
            if (m_args.isRefund) {
                m_paymentCard->takeSalePaymentsForReturn(paid);
            } else {
                for (const auto &[tender, amount] : paid)
                    // Shown as money is typed: two decimals ("26.60", never "26.6").
                    if (TextController *field = m_paymentCard->amountField(tender))
                        field->setText(QString::number(amount, 'f', 2));
            }
        }
        setState();
        _validateForm();
        // The copy's lines are the order's now: one that breaks a line rule (more than a line
        // holds, a decimal its unit does not take) is said and marked on its card.
        _sayLineFault(_faultOfLines());
    } catch (const std::exception &e) {
        qCInfo(lcOrder).noquote() << u"Prefill error: "_s + QString::fromUtf8(e.what());
    }
}

} // namespace velk
