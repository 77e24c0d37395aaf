// editForm fed arbitrary key bytes over a small form: whatever is typed, the
// values keep their lengths and the result is Esc or one of the exit keys.
#include "forms/form_editor.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harnessInitialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  harnessReset("C=" + harnessDirectory());
  // Values of the lengths the program's form has, one of them empty and one
  // running past the right edge of the screen.
  std::string values[] = {"*.asc" + std::string(36, ' '), "256 ", "", "1", std::string(90, 'x'), "y"};
  const std::int16_t rows[] = {5, 7, 9, 11, 13, 25};
  const std::int16_t columns[] = {24, 24, 24, 24, 2, 80};
  FormField fields[std::size(values)];
  std::size_t lengths[std::size(values)];
  for (std::size_t i = 0; i < std::size(values); ++i) {
    fields[i] = FormField{"Field", &values[i], columns[i], rows[i]};
    lengths[i] = values[i].size();
  }
  static constexpr KeyCode exitKeys[] = {Key::f2, Key::f10};

  headlessStart(harnessKeys(data, size), harnessDirectory());
  std::int16_t current = size > 0 ? static_cast<std::int16_t>(data[0] % std::size(values)) : 0;
  for (;;) {
    KeyCode result = 0;
    const int status = harnessRun([&] { result = editForm(fields, current, exitKeys); });
    if (current < 0 || current >= static_cast<std::int16_t>(std::size(values))) std::abort();
    for (std::size_t i = 0; i < std::size(values); ++i)
      if (values[i].size() != lengths[i]) std::abort();
    if (status != -1) break;  // the keys are used up
    if (result != 0 && result != Key::f2 && result != Key::f10) std::abort();
  }
  return 0;
}
