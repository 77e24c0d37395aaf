#pragma once
// The electrode layouts the program knows by name.  Positions are in metres in
// the head frame: x towards the right ear, y towards the nose, z up.
#include <span>
#include <string_view>

struct BuiltinElectrode {
  const char* label;
  double x, y, z;
};

struct BuiltinLayout {
  std::string_view name;
  std::span<const BuiltinElectrode> electrodes;
};

std::span<const BuiltinLayout> builtinLayouts();
