#pragma once
// What the order-entry screen looks up before an order can be entered: the taxes, the product
// categories, the sellers, the document actions and the document's next number, each with its
// loading flag, and the tax, seller and action chosen for the order.
#include "order/order_part_screen.h"
#include "order/order_records.h"
#include "platform/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace velk {

class TextController;

// What the lookups read of the order's screen and what they ask of it.
class OrderLookupsScreen : public OrderPartScreen {
public:
    // The document type the screen was opened for: its actions and its number sequence.
    virtual std::optional<qint64> docTypeId() const = 0;
    // The tax field, which shows the chosen tax.
    virtual TextController *taxController() const = 0;
    // A tax was chosen: the totals are counted again and the sale checked again.
    virtual void _recalculateSummary() = 0;
    virtual void _validateForm() = 0;

protected:
    ~OrderLookupsScreen() = default;
};

class OrderLookups {
public:
    // Part of the screen whose order they serve.
    explicit OrderLookups(OrderLookupsScreen &screen);

    QCoro::Task<void> _loadTax();
    QCoro::Task<void> _loadDocumentActions();
    QCoro::Task<void> _loadSalesRep();
    QCoro::Task<void> _loadProductCategory();
    // The document type's number sequence, then its next number.
    QCoro::Task<void> _loadSequence();
    QCoro::Task<void> applyNextDocumentNo(qint64 sequenceId);

    const std::vector<TaxRecord> &taxes() const { return _taxes; }
    const std::vector<CategoryRecord> &categories() const { return _categories; }
    const std::vector<SalesRepRecord> &salesReps() const { return _salesReps; }
    bool isLoadingTaxes() const { return _isLoadingTaxes; }
    bool isLoadingCategories() const { return _isLoadingCategories; }
    bool isLoadingSalesReps() const { return _isLoadingSalesReps; }
    bool isLoadingDocumentActions() const { return _isLoadingDocumentActions; }
    const std::optional<qint64> &docNoSequenceId() const { return _docNoSequenceId; }
    const std::optional<QString> &nextDocumentNo() const { return _nextDocumentNo; }

    // The tax new lines take when their product names none.
    const std::optional<TaxRecord> &selectedTax() const { return _selectedTax; }
    void setSelectedTax(std::optional<TaxRecord> tax) { _selectedTax = std::move(tax); }
    // The default tax of the loaded ones (else the first), shown in the tax field.
    void chooseDefaultTax();
    const std::optional<qint64> &salesRepId() const { return _salesRepId; }
    void setSalesRepId(std::optional<qint64> id) { _salesRepId = id; }
    const std::optional<QString> &docActionCode() const { return _docActionCode; }
    void setDocActionCode(std::optional<QString> code) { _docActionCode = std::move(code); }
    // The next order's action (the first one) and seller (the user).
    void chooseDefaultActionAndSeller();
    // The name of the chosen document action (else the first one's), "" when none is known.
    QString _documentActionWord() const;

private:
    friend struct OrderNewPageStateTestAccess;

    OrderLookupsScreen &m_screen;
    bool _isLoadingTaxes = true;
    bool _isLoadingCategories = true;
    bool _isLoadingSalesReps = true;
    bool _isLoadingDocumentActions = true;
    std::vector<CategoryRecord> _categories;
    std::vector<TaxRecord> _taxes;
    std::vector<SalesRepRecord> _salesReps;
    std::optional<qint64> _docNoSequenceId;
    std::optional<qint64> _salesRepId;
    std::optional<QString> _docActionCode;
    std::optional<QString> _nextDocumentNo;
    std::optional<TaxRecord> _selectedTax;
};

} // namespace velk
