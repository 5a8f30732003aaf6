#pragma once
// The silent abort: ends the current operation (a post, a delete, leaving a field)
// after its message was shown. The exception handler ignores it.
#include "errors.h"

#include <exception>
#include <functional>
#include <utility>

namespace kolva {

struct Abort : std::exception
{
    const char* what() const noexcept override { return "Abort"; }
};

[[noreturn]] inline void abortSilently()
{
    throw Abort();
}

namespace ui {

// The module's exception handler (the error window's Translate once DBSync ran).
using ExceptionHandler = std::function<void(const std::exception&)>;
void setExceptionHandler(ExceptionHandler handler);
ExceptionHandler exceptionHandler();
// Hands an exception to the handler; never throws.
void handleException(const std::exception& e) noexcept;

// How many guarded calls have ended in a refusal or an error so far. Completing what is
// being typed compares it before and after a field's exit handling: the exit handlers
// run guarded wherever the window wired them, and a refusal is one that did not finish.
unsigned long long guardFailures() noexcept;
void countGuardFailure() noexcept;

// Runs f and keeps every exception inside: Abort is swallowed, anything else goes to
// the exception handler. Every slot, event handler and timer callback that can throw
// runs inside guard, so no exception crosses Qt's event loop. Returns false when f
// did not finish.
template <class F> bool guard(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const Abort&) {
        countGuardFailure();
    } catch (const std::exception& e) {
        countGuardFailure();
        handleException(e);
    } catch (...) {
        countGuardFailure();
        handleException(Error(QStringLiteral("Erro desconhecido.")));
    }
    return false;
}

} // namespace ui
} // namespace kolva
