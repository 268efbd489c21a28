#pragma once
// The login screen's user-name and password fields as the session sees them: its resets only
// empty them. The fields belong to the screens (app/text_controller.h), which hand each one in
// here when it is made; before that there is nothing to empty.
namespace velk {

class ClearableText {
public:
    virtual void clear() = 0;

protected:
    ~ClearableText() = default;
};

namespace LoginFields {
inline ClearableText *userName = nullptr;
inline ClearableText *password = nullptr;
} // namespace LoginFields

} // namespace velk
