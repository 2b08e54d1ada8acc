#ifndef FRAMEWORK_ARGCOMMAND_H_
#define FRAMEWORK_ARGCOMMAND_H_

#include <tuple>
#include <utility>

#include "framework/Command.h"

namespace ONX {

// A command that calls a member function of C with copies of the arguments
// given when it was built. The target is not owned. execute() passes a fresh
// copy of every stored argument, so running the command leaves what it holds
// unchanged; a virtual member function dispatches to the target's override.
template <class C, class... Args>
class ArgCommand : public Command {
public:
    using Function = void (C::*)(Args...);

    template <class... Given>
    ArgCommand(C* target, Function function, Given&&... args)
        : m_target(target), m_function(function), m_args(std::forward<Given>(args)...) {}

    void execute() override { call(std::index_sequence_for<Args...>{}); }

private:
    template <std::size_t... I>
    void call(std::index_sequence<I...>) {
        // Each const reference is copied into the by-value parameter.
        (m_target->*m_function)(static_cast<const Args&>(std::get<I>(m_args))...);
    }

    C* m_target;
    Function m_function;
    std::tuple<Args...> m_args;
};

template <class C>
using NoArgCommand = ArgCommand<C>;
template <class C, class A1>
using SingleArgCommand = ArgCommand<C, A1>;
template <class C, class A1, class A2>
using DoubleArgCommand = ArgCommand<C, A1, A2>;
template <class C, class A1, class A2, class A3>
using TripleArgCommand = ArgCommand<C, A1, A2, A3>;
template <class C, class A1, class A2, class A3, class A4>
using QuadArgCommand = ArgCommand<C, A1, A2, A3, A4>;

}  // namespace ONX

#endif  // FRAMEWORK_ARGCOMMAND_H_
