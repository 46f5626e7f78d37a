// The three steps of which every exported function is made: build the namespace
// dict from the caller's argument, then run one embedded script in it.
#pragma once

#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>

namespace tarvo_base {

namespace py = pybind11;

// The caller's own dict (or dict subclass instance) when it is one, so that the
// script's bindings land in it; otherwise the copy that dict(argument) makes.
inline py::dict make_shared_namespace(const py::object &argument) {
    return py::dict(argument);
}

// A new dict holding only the listed entries of the argument, read in order by
// item lookup; the first failing lookup ends the call with its exception.
inline py::dict make_fresh_namespace(const py::object &argument,
                                     std::initializer_list<const char *> keys) {
    py::dict ns;
    for (const char *key : keys) {
        ns[key] = argument[key];
    }
    return ns;
}

// Takes the script as the character array itself: only pybind11's array overload
// of exec dedents a text that begins with a newline before running it.
template <std::size_t N> void run_script(const char (&script)[N], const py::dict &ns) {
    py::exec(script, ns);
}

} // namespace tarvo_base
