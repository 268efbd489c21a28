#pragma once
// The limits of the one JSON reader (parseJson and parseJsonOrDiscarded): how deep a text may
// nest, how large a number jsonNumber reads, and the error of an unreadable text.
#include <QtGlobal>

#include <stdexcept>
#include <string_view>

namespace velk {

// Deeper texts are unreadable: a reply or a stored value never nests this far.
inline constexpr int kMaxJsonDepth = 64;
// Numbers read by jsonNumber stay within this magnitude; beyond it a value is unreadable.
inline constexpr double kMaxJsonNumber = 1e15;

// An unreadable JSON text, thrown by parseJson: malformed, nested too deep, or an object that
// names one key twice. The message names only the byte offset: the text itself may hold a token
// or a key and is never quoted.
class JsonUnreadable : public std::runtime_error {
public:
    enum class Kind { Malformed, TooDeep, RepeatedKey };
    JsonUnreadable(qsizetype byte, Kind kind);
    qsizetype byte; // -1 for a repeated key
    bool tooDeep;
    bool repeatedKey;
};

// True when the text nests deeper than kMaxJsonDepth (brackets inside strings do not count).
bool jsonTooDeep(std::string_view text);

} // namespace velk
