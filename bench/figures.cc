#include "bench/figures.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace zorpa::bench {

namespace {

std::vector<std::pair<std::string, std::string>>& Kept() {
  static std::vector<std::pair<std::string, std::string>> figures;
  return figures;
}

}  // namespace

void Figure(const std::string& name, double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  Kept().emplace_back(name, text);
}

void PrintFigures() {
  for (const auto& [name, value] : Kept()) std::printf("%s=%s\n", name.c_str(), value.c_str());
}

}  // namespace zorpa::bench
