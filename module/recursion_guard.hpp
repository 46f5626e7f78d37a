// Every exported function runs under a RecursionGuard, so that a script re-entering the module
// (a field class or a mapping calling back into tarvo_base) ends in RecursionError, never in a
// crash. CPython 3.11 bounds only its own count of nested calls: with the limit raised (20,000, as
// some Odoo deployments do), that count lets a re-entering chain outgrow the thread's C stack long
// before it reaches the limit, and the process dies of SIGSEGV. So the guard both takes part in the
// interpreter's count and refuses to go deeper when the C stack is nearly used up.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace tarvo_base {

namespace py = pybind11;

// What is kept free below a call of the module: room for the rest of one re-entering cycle
// (interpreter frames, the host's calls in C) and for raising and unwinding the error itself.
// A quarter of the stack when the whole stack is smaller than four times that.
constexpr std::size_t stack_reserve_bytes = 256 * 1024;

struct StackBounds {
    std::uintptr_t low = 0;
    std::size_t size = 0;
};

// The calling thread's stack as the C library reports it; empty where it cannot tell.
inline StackBounds read_stack_bounds() {
    StackBounds bounds;
#if defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void *low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            bounds.low = reinterpret_cast<std::uintptr_t>(low);
            bounds.size = size;
        }
        pthread_attr_destroy(&attributes);
    }
#endif
    return bounds;
}

// The lowest stack address a call of the module may start at on this thread, or 0 when the
// stack's bounds are unknown. A thread's stack does not move, and reading its bounds costs a read
// of /proc on the main thread, so each thread reads them once.
inline std::uintptr_t stack_floor() {
    thread_local const std::uintptr_t floor = [] {
        const StackBounds bounds = read_stack_bounds();
        if (bounds.size == 0) {
            return std::uintptr_t{0};
        }
        const std::size_t reserve =
            bounds.size < 4 * stack_reserve_bytes ? bounds.size / 4 : stack_reserve_bytes;
        return bounds.low + reserve;
    }();
    return floor;
}

// True when the caller's frame lies below the floor (the stack grows downwards on every platform
// this module is built for).
inline bool stack_nearly_used_up() {
    const char here = 0;
    const std::uintptr_t floor = stack_floor();
    return floor != 0 && reinterpret_cast<std::uintptr_t>(&here) < floor;
}

// Holds one level of the interpreter's recursion count for the lifetime of a call; refuses the
// call with RecursionError when the count or the C stack is exhausted.
class RecursionGuard {
  public:
    RecursionGuard() {
        if (stack_nearly_used_up()) {
            PyErr_SetString(PyExc_RecursionError,
                            "maximum recursion depth exceeded while calling a tarvo_base function "
                            "(the thread's C stack is nearly used up)");
            throw py::error_already_set();
        }
        if (Py_EnterRecursiveCall(" while calling a tarvo_base function") != 0) {
            throw py::error_already_set();
        }
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    RecursionGuard(const RecursionGuard &) = delete;
    RecursionGuard &operator=(const RecursionGuard &) = delete;
};

} // namespace tarvo_base
