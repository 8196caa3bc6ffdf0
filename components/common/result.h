// Result<T, E>: the value of an operation or the error it stopped at.
// Errors are values throughout the project; no exception crosses a component.
#pragma once

#include <expected>

namespace solvenby {

template <class T, class E>
using Result = std::expected<T, E>;

template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& e) {
  return std::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

}  // namespace solvenby

// Propagates the error of an expression of type Result<T, E> from a function
// whose result has the same error type E; yields the value otherwise.
#define SOLVENBY_TRY(expr)                                                     \
  ({                                                                           \
    auto _solvenby_r = (expr);                                                 \
    if (!_solvenby_r) return ::solvenby::fail(std::move(_solvenby_r).error()); \
    std::move(_solvenby_r).value();                                            \
  })
