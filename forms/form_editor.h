#pragma once
// The parameter form editor: labelled text fields whose values are edited in
// place.  It knows nothing of what the fields mean; the caller acts on the key
// that ends the editing.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

struct FormField {
  std::string_view label;  // written three blank columns left of the value
  std::string* value;      // owned by the caller; editing never changes its length
  std::int16_t column;     // where the value starts, from 1
  std::int16_t row;
};

// Draws every label and value, then edits until Esc (result 0) or one of the
// exit keys (result: that key).  currentField is where the cursor starts and,
// on return, the field it was in.  The caller's colours are in force again on
// every return.  cursorOffset, when given, is where in the current value the
// cursor starts (kept inside the value) and, on return, where it was: a caller
// that leaves the form for a moment can bring the cursor back to its column.
KeyCode editForm(std::span<const FormField> fields, std::int16_t& currentField,
                 std::span<const KeyCode> exitKeys, int* cursorOffset = nullptr);
