#pragma once
// A route's state that takes the shell's back request (Escape, Alt+Left, the mouse's back
// button, the app bar's back arrow) instead of the plain pop of its route.
namespace velk {

class BackRequestHandler {
public:
    virtual ~BackRequestHandler() = default;
    // Called while the state's route is on top and no dialog is open.
    virtual void handleBackRequest() = 0;
};

} // namespace velk
