#pragma once
// Adds the microstates functions to the compiled module.
#include <pybind11/pybind11.h>

void bindMicrostates(pybind11::module_& m);
