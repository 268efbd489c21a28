#pragma once
// A sentence put inside another one.
#include <QString>

namespace velk {

// A sentence (a failure's, say) as a clause inside another sentence: without its final stop.
inline QString asClause(QString sentence)
{
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    return sentence;
}

} // namespace velk
