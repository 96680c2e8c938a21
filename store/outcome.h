#pragma once
// What a store operation or a rule gives: a result, or the refusal that stands in its place with
// the message a command shows.

#include <string>
#include <utility>
#include <variant>

namespace qtc {

// Why an operation did nothing.
enum class RefusalKind {
    Refused,      // the request cannot be done as asked; the person may correct it and retry
    Unavailable,  // the data cannot be reached now (a table held elsewhere, a server gone)
    Declined,     // the person answered No to the store's question: nothing to show
};

struct Refusal {
    RefusalKind kind = RefusalKind::Refused;
    std::string message;  // the text to show, lines separated by "\n"
};

// A value, or the refusal that stands in its place.
template <typename T>
class Outcome {
  public:
    Outcome(T value) : v_(std::move(value)) {}            // NOLINT: a value is an outcome
    Outcome(Refusal refusal) : v_(std::move(refusal)) {}  // NOLINT: so is a refusal

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const Refusal& refusal() const { return std::get<1>(v_); }

  private:
    std::variant<T, Refusal> v_;
};

}  // namespace qtc
