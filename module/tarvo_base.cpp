// Entry point of tarvo_base. The function list comes from the build's function table
// (module/functions.cmake, expanded into the generated functions.h); each exported function builds
// the namespace its script needs from its one argument and runs the script there.
#include "recursion_guard.hpp"
#include "script_runner.hpp"

#include "functions.h"

// One free function per table entry, in one of two shapes: a shared namespace, or a fresh one
// holding the listed keys. The guard covers the namespace's making too, since reading the
// caller's argument may run the caller's code.
#define TARVO_SHARED_FUNCTION(name, phrase)                                                        \
    py::none name(py::object argument) {                                                           \
        const RecursionGuard guard;                                                                \
        run_script(scripts::name, make_shared_namespace(argument));                                \
        return py::none();                                                                         \
    }
#define TARVO_FRESH_FUNCTION(name, phrase, ...)                                                    \
    py::none name(py::object argument) {                                                           \
        const RecursionGuard guard;                                                                \
        run_script(scripts::name, make_fresh_namespace(argument, {__VA_ARGS__}));                  \
        return py::none();                                                                         \
    }

namespace tarvo_base {

TARVO_FUNCTIONS(TARVO_SHARED_FUNCTION, TARVO_FRESH_FUNCTION)

} // namespace tarvo_base

// Registers an entry's function with its docstring: a newline and eight blanks, the phrase, a
// newline and four blanks. Without argument names pybind11 shows "(arg0: object) -> None".
#define TARVO_REGISTER(name, phrase) m.def(#name, &tarvo_base::name, "\n        " phrase "\n    ");
#define TARVO_REGISTER_FRESH(name, phrase, ...) TARVO_REGISTER(name, phrase)

PYBIND11_MODULE(tarvo_base, m) {
    m.doc() = "\n"
              "        tarvo_base module\n"
              "        -----------------------\n"
              "        .. currentmodule:: \n"
              "        .. autosummary::\n"
              "           :toctree: _generate\n"
              "    ";

    TARVO_FUNCTIONS(TARVO_REGISTER, TARVO_REGISTER_FRESH)

    m.attr("__version__") = TARVO_VERSION;
}
