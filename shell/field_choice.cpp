#include "shell/field_choice.h"

#include <string>

#include "forms/choice_list.h"
#include "forms/file_chooser.h"
#include "forms/text_place.h"
#include "run/run_request.h"
#include "shell/form_layout.h"

namespace {

void chooseFile(std::string& value, std::string_view title, int row, int listHeight) {
  // A value that starts with a blank names no pattern: list everything.
  const std::string_view mask =
      value.empty() || value.front() == ' ' ? std::string_view("*.*") : withoutTrailingBlanks(value);
  std::string chosen;
  filemenu(mask, title, valueColumn, row, listHeight, chosen);
  if (chosen.empty()) return;
  // The form redraws only the new value; what a longer old one showed beyond it
  // would stay on the screen as if it still belonged to the field.
  const int oldLength = screenLength(value), newLength = screenLength(chosen);
  if (newLength < oldLength) writeRepeated(row, valueColumn + newLength, ' ', oldLength - newLength);
  value = chosen;
}

}  // namespace

void chooseForField(RunParameters& parameters, std::int16_t field) {
  if (field < 0 || field >= formFieldCount) return;
  std::string& value = parameters.values[field];
  const std::int16_t row = formRows[field];
  switch (field) {
    case Field::inputFile1:
    case Field::inputFile2:
      chooseFile(value, "Data", row, 10);
      break;
    case Field::montageFile:
      chooseFile(value, "Montage", row, 7);
      break;
    case Field::palette: {
      const std::int16_t choice = chooseFromList(paletteItems, "", valueColumn, row);
      if (choice >= 0) {
        parameters.settings.paletteIndex = choice;
        value = std::string(1, static_cast<char>('1' + choice));
      }
      break;
    }
    case Field::polarity: {
      const std::int16_t choice = chooseFromList(polarityItems, "", valueColumn, row);
      if (choice == 0 || choice == 1) {
        parameters.settings.polarityOn = choice == 0;
        value = std::string(1, choice == 0 ? 'y' : 'n');
      }
      break;
    }
    default:
      break;
  }
}
