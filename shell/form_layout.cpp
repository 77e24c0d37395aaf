/*
 * Sets the form's starting values and pairs each value with its label and row for the editor. The
 * pairing goes by index alone, so labels, rows and values must keep the same order. The fields
 * hold pointers into parameters.values, so parameters must outlive the returned array.
 */
#include "shell/form_layout.h"

#include <string>

void setFormDefaults(RunParameters& parameters) {
  // "*.asc" and "*.loc" have 5 characters; 5 + 36 gives the field width of 41.
  const std::string fileDefaultTail(36, ' ');
  parameters.values[Field::inputFile1] = "*.asc" + fileDefaultTail;
  parameters.values[Field::inputFile2] = "*.asc" + fileDefaultTail;
  // Built whole and moved in: assigning short literals trips a false -Wrestrict in GCC 12.
  parameters.values[Field::frames] = std::string("256 ");
  parameters.values[Field::montageFile] = "*.loc" + fileDefaultTail;
  parameters.values[Field::palette] = std::string("1");
  parameters.values[Field::enhancement] = std::string("1.000");
  parameters.values[Field::polarity] = std::string("y");
  // Must agree with the texts above: palette "1" is index 0.
  parameters.settings.paletteIndex = 0;
  parameters.settings.polarityOn = true;
}

std::array<FormField, formFieldCount> formFields(RunParameters& parameters) {
  std::array<FormField, formFieldCount> fields{};
  for (int i = 0; i < formFieldCount; ++i) {
    fields[i] = FormField{formLabels[i], &parameters.values[i], valueColumn, formRows[i]};
  }
  return fields;
}
