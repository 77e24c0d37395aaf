#pragma once
// The fixed layout and tables of the parameter form.
#include <array>
#include <cstdint>
#include <string_view>

#include "forms/form_editor.h"
#include "platform/keyboard.h"
#include "shell/run_parameters.h"

namespace Field {
inline constexpr std::int16_t inputFile1 = 0, inputFile2 = 1, frames = 2, montageFile = 3,
                              palette = 4, enhancement = 5, polarity = 6;
}

inline constexpr std::int16_t valueColumn = 32;
inline constexpr std::string_view formLabels[formFieldCount] = {
    "Input file 1:", "Input file 2:", "Frames:",     "Montage file:",
    "Palette:",      "Enhancement:",  "Polarity on:"};
inline constexpr std::int16_t formRows[formFieldCount] = {5, 7, 9, 11, 13, 15, 17};

inline constexpr std::string_view formTitle = "VESKAN Version 1.0 (April 1995)";
inline constexpr std::string_view keyLabels[] = {"F2  display list", "F10 start program"};
inline constexpr KeyCode formExitKeys[] = {Key::f2, Key::f10, Key::f1};

inline constexpr std::string_view paletteItems[] = {
    "Light blue <-> light red    ", "Dark  blue <-> dark  red    ", "Light blue <-> light red (W)",
    "Dark  blue <-> dark  red (W)", "Gray scale                  ", "Black and White             "};
inline constexpr std::string_view polarityItems[] = {"YES", "NO "};

// The seven values with their defaults (file fields 41 wide, blank-filled) and
// the derived members at their start values.
void setFormDefaults(RunParameters& parameters);

// The editor's view of the seven values.
std::array<FormField, formFieldCount> formFields(RunParameters& parameters);
