#include "product/product_detail_page_state.h"

#include "app/dialogs.h"
#include "app/formatters.h"
#include "app/localization.h"
#include "app/navigator.h"
#include "app/qml_values.h"
#include "app/request_failure.h"
#include "app/toast_message.h"
#include "api/shop_clock.h"
#include "api/write_outcome.h"
#include "product/product_new_page_state.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

const Question kUpdateQuestion = declareQuestion(u"updateProduct"_s, YesAnswer::canBeTakenBack);

} // namespace

ProductDetailPageState::ProductDetailPageState(const QVariantMap &args, QObject *parent)
    : ProductFormState(parent)
    , m_record(args.value(u"product"_s).value<ProductRecord>())
{
    startLoads();
    _nameController->setText(m_record.name);
    m_codeController->setText(m_record.sku.value_or(QString()));
    m_upcController->setText(m_record.upc.value_or(QString()));
    if (m_record.price)
        m_priceController->setText(formatPlainNumber(*m_record.price));
    m_categoryId = m_record.category;
    m_taxCategoryId = m_record.taxCategoryId;
    m_productType = jsonListCode(m_record.productType).value_or(QString());
    m_opened = input();
    attachListeners();
    _isFormValid();
    // An update of this product kept with an unknown outcome (also before a restart): the form
    // opens locked until the server shows it or its late window passes.
    if (m_record.id)
        if (const std::optional<KeptWrite> kept = productUpdateKept(*m_record.id)) {
            m_writeKey = kept->key;
            setOutcomeUnknown(true);
        }
    _readServerValues();
}

void ProductDetailPageState::chooseCategory(const QVariant &id)
{
    if (refuseChoice())
        return;
    m_categoryId = idFromQml(id);
    emit choicesChanged();
    _isFormValid();
}

void ProductDetailPageState::save()
{
    if (m_saving)
        return;
    // While the last update's outcome is not known, "save" asks the server again (and sends the
    // same values under the same key).
    if (m_outcomeUnknown)
        _updateUnknown();
    else if (canSave())
        _updateProduct();
}

QCoro::Task<void> ProductDetailPageState::_updateUnknown()
{
    QPointer<ProductDetailPageState> self(this);
    const qint64 productId = m_record.id.value_or(0);
    setSaving(true);
    // Nothing to ask about: refused, without a sentence.
    ProductWriteResult result;
    if (m_sent) {
        const ProductInput sent = *m_sent;
        const std::optional<ProductInput> opened = m_sentOver;
        const QString key = m_writeKey;
        result = co_await putProduct(productId, sent, opened, key);
    } else if (const std::optional<KeptWrite> kept = WriteJournal::find(m_writeKey)) {
        // kept before this form opened: what it sent is not this form's; the server is asked
        const KeptWrite write = *kept;
        const LookUpResult asked = co_await lookUpKept(write);
        if (asked.outcome == WriteFate::Booked) {
            result.outcome = WriteResult::booked();
        } else if (asked.outcome == WriteFate::Unknown) {
            const QString until = formatDateTimeUI(onShopClock(write.lateUntil()));
            result.outcome = WriteResult::unknown(uiTextWith(u"writeOutcomeNotKnownYet"_s, u"time"_s, until), write.lateUntil());
            result.readAfterFailure = true;
        }
    }
    if (!stillShown(self))
        co_return;
    setOutcomeUnknown(result.outcome.isUnknown());
    setSaving(false);
    switch (result.outcome.state()) {
    case WriteState::Unknown:
        ToastMessage::show(productUpdateFailureText(result), ToastType::failure);
        co_return;
    case WriteState::Booked:
        if (m_sent) {
            m_page.popIfOnTop(true);
            ToastMessage::show(uiText(u"productUpdatedSuccessfully"_s), ToastType::success);
            co_return;
        }
        break;
    case WriteState::Refused:
    case WriteState::NotSent:
        if (!result.outcome.sentence().isEmpty())
            ToastMessage::show(productUpdateFailureText(result), ToastType::failure);
        break;
    }
    // known now: the form shows what the server holds and is free again
    _readServerValues();
}

bool ProductDetailPageState::takeServerValues(const ProductInput &server, FormValues *serverChanged, QStringList *bothChanged)
{
    const ProductInput shown = input();
    const ServerMerge merge = mergeServerValues(formReading(m_opened), formReading(shown), formReading(server));
    // Each field the user left takes the server's value; what the user changed stays.
    const QStringList mine = changedKeys(formReading(m_opened), formReading(shown));
    ProductInput next = server;
    const auto keep = [&](const QString &key, auto member) {
        if (mine.contains(key))
            next.*member = shown.*member;
    };
    keep(u"SKU"_s, &ProductInput::sku);
    keep(u"Name"_s, &ProductInput::name);
    keep(u"UPC"_s, &ProductInput::upc);
    keep(u"ProductType"_s, &ProductInput::productType);
    keep(u"M_Product_Category_ID"_s, &ProductInput::categoryId);
    keep(u"C_TaxCategory_ID"_s, &ProductInput::taxCategoryId);
    keep(u"PriceStd"_s, &ProductInput::price);
    m_opened = server;
    showValues(next);
    if (serverChanged)
        *serverChanged = merge.serverChanged;
    if (bothChanged)
        *bothChanged = merge.bothChanged;
    return !merge.serverChanged.empty();
}

QCoro::Task<void> ProductDetailPageState::_readServerValues()
{
    QPointer<ProductDetailPageState> self(this);
    const auto productId = m_record.id;
    if (!productId)
        co_return;
    std::optional<ProductInput> now;
    m_readingServer = true;
    try {
        now = co_await readProductNow(*productId);
    } catch (const std::exception &) {
        // The save reads it again before anything is written.
    }
    if (!self)
        co_return;
    m_readingServer = false;
    if (!isShown() || !now || m_saving)
        co_return;
    // The list may have shown an older copy: the form starts from what the server holds (the
    // price the save writes included).
    takeServerValues(*now, nullptr, nullptr);
}

QCoro::Task<void> ProductDetailPageState::_updateProduct()
{
    QPointer<ProductDetailPageState> self(this);
    const bool yes = co_await Dialogs::instance().confirm(kUpdateQuestion, uiText(u"updateProduct"_s), uiText(u"confirmUpdateProduct"_s),
                                                          uiText(u"updateProduct"_s), uiText(u"cancel"_s));
    if (!self || !yes || !isShown())
        co_return;
    const qint64 productId = m_record.id.value_or(0);
    setSaving(true);
    // What the server holds now: a change another user made meanwhile is shown before anything
    // is written over it.
    std::optional<ProductInput> now;
    try {
        now = co_await readProductNow(productId);
    } catch (const std::exception &e) {
        if (!stillShown(self))
            co_return;
        setSaving(false);
        ToastMessage::show(fillPlaceholders(uiText(u"productReadBeforeSaveFailed"_s), {{u"why"_s, requestFailureText(e)}}),
                           ToastType::failure);
        co_return;
    }
    if (!stillShown(self))
        co_return;
    if (!now) {
        setSaving(false);
        ToastMessage::show(uiText(u"productGoneFromServer"_s), ToastType::failure);
        co_return;
    }
    FormValues serverChanged;
    QStringList bothChanged;
    if (takeServerValues(*now, &serverChanged, &bothChanged)) {
        setSaving(false);
        const QString what = uiText(u"thisProduct"_s);
        const bool overwrite = co_await confirmSaveOverServerChanges(what, serverChanged, bothChanged);
        if (!stillShown(self) || !overwrite || !canSave())
            co_return;
        setSaving(true);
    }
    const ProductInput sent = input();
    const QString key = writeKeyFor(sent);
    m_sentOver = m_opened;
    const std::optional<ProductInput> opened = m_opened;
    const ProductWriteResult result = co_await putProduct(productId, sent, opened, key);
    if (!stillShown(self))
        co_return;
    setOutcomeUnknown(result.outcome.isUnknown());
    setSaving(false);
    switch (result.outcome.state()) {
    case WriteState::Booked:
        m_opened = sent;
        m_page.popIfOnTop(true);
        ToastMessage::show(uiText(u"productUpdatedSuccessfully"_s), ToastType::success);
        break;
    case WriteState::Refused:
    case WriteState::Unknown:
    case WriteState::NotSent:
        ToastMessage::show(productUpdateFailureText(result), ToastType::failure);
        break;
    }
}

QString productUpdateFailureText(const ProductWriteResult &result)
{
    if (result.refusal != ProductRefusal::None)
        return productCreationFailureText(result);
    // What the server holds after a reply that went missing.
    if (result.readAfterFailure)
        return result.outcome.sentenceOr(uiText(u"errorUpdatingProduct"_s));
    return uiText(u"errorUpdatingProduct"_s);
}

} // namespace velk
