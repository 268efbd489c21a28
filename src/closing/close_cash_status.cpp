/*
 * Looks up how a closing's status code is shown. The table keeps text keys, not texts, so the
 * label is translated at each lookup and follows the language of that moment. The map for QML is
 * built from the same lookup, so both forms agree.
 */
#include "closing/close_cash_status.h"

#include "app/localization.h"

#include <array>

using namespace Qt::StringLiterals;

namespace velk {

namespace {

struct Entry {
    const char16_t *code;
    CloseCashStatusStyle style; // the label as its key in the text tables
};

const std::array<Entry, 9> &table()
{
    static const std::array<Entry, 9> entries{{
        {u"DR", {u"statusDraft"_s, u"#9E9E9E"_s, u"edit"_s}},
        {u"CO", {u"statusCompleted"_s, u"#4CAF50"_s, u"check_circle"_s}},
        {u"CL", {u"statusClosed"_s, u"#607D8B"_s, u"lock"_s}},
        {u"VO", {u"statusVoided"_s, u"#F44336"_s, u"close"_s}},
        {u"IP", {u"statusInProgress"_s, u"#FF9800"_s, u"refresh"_s}},
        {u"PR", {u"statusPrepared"_s, u"#FF9800"_s, u"refresh"_s}},
        {u"WC", {u"statusWaitingCompletion"_s, u"#FFAB40"_s, u"refresh"_s}},
        {u"AP", {u"statusApproved"_s, u"#2196F3"_s, u"check"_s}},
        {u"RJ", {u"statusRejected"_s, u"#FF5252"_s, u"error"_s}},
    }};
    return entries;
}

} // namespace

CloseCashStatusStyle closeCashStatusStyle(const QString &code)
{
    for (const Entry &e : table())
        if (code == QStringView(e.code))
            return {uiText(e.style.label), e.style.color, e.style.icon};
    // An unlisted code, the empty one included, becomes its own label and is not looked up in the
    // text tables.
    return {code, QString(), u"flag"_s};
}

QVariantMap closeCashStatusMap(const QString &code)
{
    const CloseCashStatusStyle s = closeCashStatusStyle(code);
    return {{u"label"_s, s.label}, {u"color"_s, s.color}, {u"icon"_s, s.icon}};
}

} // namespace velk
