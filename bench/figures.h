// The figures a bench program prints at its end as name=value lines, for
// scripts to read, in the order they were measured.
#pragma once

#include <string>

namespace zorpa::bench {

// Keeps `value` under `name`, written with the printf `format`.
void Figure(const std::string& name, double value, const char* format = "%.4f");
// Prints every figure kept, one name=value line each.
void PrintFigures();

}  // namespace zorpa::bench
