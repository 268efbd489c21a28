#include "app/text_controller.h"

namespace velk {

// Made once, on first use, and handed to the session, which empties it at its resets.
static TextController *loginField(ClearableText *&sessionSlot)
{
    auto *field = new TextController();
    sessionSlot = field;
    return field;
}

TextController &usuarioController()
{
    static auto *c = loginField(LoginFields::userName);
    return *c;
}

TextController &claveController()
{
    static auto *c = loginField(LoginFields::password);
    return *c;
}

} // namespace velk
