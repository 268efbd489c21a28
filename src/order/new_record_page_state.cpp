/*
 * Keeps the typed name for display; close() pops the navigator with "created" false, and does
 * nothing unless this state is the current one.
 */
#include "order/new_record_page_state.h"

#include "app/navigator.h"

namespace velk {

NewRecordPageState::NewRecordPageState(const QVariantMap &args, QObject *parent)
    : QObject(parent)
    , m_initialName(args.value(QStringLiteral("initialName")).toString())
{
}

void NewRecordPageState::close()
{
    if (Navigator::instance().currentState() == this)
        Navigator::instance().pop(QVariantMap{{QStringLiteral("created"), false}});
}

} // namespace velk
