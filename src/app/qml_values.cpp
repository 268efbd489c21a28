#include "app/qml_values.h"

#include <cmath>

namespace velk {

namespace {

void restoreIntegers(Json &v)
{
    if (v.is_number_float()) {
        const double d = v.get<double>();
        constexpr double kExact = 9007199254740992.0; // 2^53
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kExact)
            v = static_cast<qint64>(d);
        return;
    }
    if (v.is_array() || v.is_object())
        for (auto &e : v)
            restoreIntegers(e);
}

} // namespace

Json recordFromQml(const QVariant &value)
{
    Json out = fromVariant(plainVariant(value));
    restoreIntegers(out);
    return out;
}

} // namespace velk
