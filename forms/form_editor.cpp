/*
 * Draws labelled values and edits them in place, overtyping in fields of fixed width. The loop in
 * editForm keeps two numbers, the current field and the cursor's offset in its value, and puts the
 * screen cursor there before each key. Keys change the caller's strings directly, so Esc ends the
 * editing without undoing anything. The field and offset are handed back only when a key ends the
 * loop.
 */
#include "forms/form_editor.h"

#include <algorithm>

#include "forms/text_place.h"
#include "platform/console.h"
#include "platform/text_screen.h"

namespace {

constexpr int labelColour = 10;  // light green on black
constexpr int labelBackground = 0;
constexpr int valueColour = 15;      // white
constexpr int valueBackground = 11;  // a text mode keeps 3 of it: cyan
constexpr int labelGap = 3;

int lengthOf(const std::string& value) { return screenLength(value); }

void writeValue(const FormField& field) { writeAt(field.row, field.column, *field.value); }

// The last offset the cursor may take in a value; an empty value (only possible
// through a preset) keeps the cursor on its first column.
int lastOffset(const FormField& field) { return std::max(lengthOf(*field.value) - 1, 0); }

// Closes the gap from the right and adds a blank, which keeps the length: deleting at 1 turns
// "ABCD" into "ACD ". The position must lie inside the value.
void deleteAt(std::string& value, int position) {
  value.erase(static_cast<std::size_t>(position), 1);
  value.push_back(' ');
}

// The last character drops off to keep the length: inserting at 1 turns "ABCD" into "A BC".
void insertBlankAt(std::string& value, int position) {
  value.insert(static_cast<std::size_t>(position), 1, ' ');
  value.pop_back();
}

}  // namespace

KeyCode editForm(std::span<const FormField> fields, std::int16_t& currentField,
                 std::span<const KeyCode> exitKeys, int* cursorOffset) {
  const int savedColour = textColour();
  const int savedBackground = textBackground();
  auto restoreColours = [&] {
    textSetColour(savedColour);
    textSetBackground(savedBackground);
  };
  // Nothing has been painted yet, so the colours need no restoring, and currentField and
  // cursorOffset stay as they were.
  if (fields.empty()) return 0;

  textSetColour(labelColour);
  textSetBackground(labelBackground);
  for (const FormField& field : fields) {
    // A 4-character label for a value at column 20 starts at column 13 and ends at 16, leaving
    // columns 17 to 19 blank.
    writeAt(field.row, field.column - screenLength(field.label) - labelGap, field.label);
  }
  textSetColour(valueColour);
  textSetBackground(valueBackground);
  for (const FormField& field : fields) writeValue(field);

  const int lastField = static_cast<int>(fields.size()) - 1;
  // Starting positions outside the form or the value are pulled to the nearest valid one. The
  // offset is limited after the field is known, because it depends on that field's length.
  int current = std::clamp<int>(currentField, 0, lastField);
  int offset = cursorOffset ? std::clamp(*cursorOffset, 0, lastOffset(fields[current])) : 0;

  // Keeps the cursor's column when changing fields, except that a shorter value pulls it back to
  // its last character: offset 9 becomes 4 in a value of 5.
  auto moveTo = [&](int field) {
    current = field;
    offset = std::min(offset, lastOffset(fields[current]));
  };

  for (;;) {
    // Taken afresh on each pass, since the key before may have changed the current field.
    const FormField& field = fields[current];
    std::string& value = *field.value;
    const int length = lengthOf(value);
    textSetPosition(field.row, field.column + offset);
    const KeyCode key = keyReadCode();
    switch (key) {
      case Key::esc:
        restoreColours();
        currentField = static_cast<std::int16_t>(current);
        if (cursorOffset) *cursorOffset = offset;
        return 0;
      case Key::enter:
        // Reset before the move, so Enter goes to the start of the next value; on the last field
        // it just returns to the first column.
        offset = 0;
        if (current < lastField) moveTo(current + 1);
        continue;
      case Key::down:
        if (current < lastField) moveTo(current + 1);
        continue;
      case Key::up:
        if (current > 0) moveTo(current - 1);
        continue;
      case Key::pageUp:
        current = 0;
        offset = 0;
        continue;
      case Key::pageDown:
        current = lastField;
        offset = 0;
        continue;
      case Key::home:
        consoleBell();
        offset = 0;
        continue;
      case Key::end:
        offset = lastOffset(field);
        continue;
      case Key::left:
        if (offset > 0) --offset;
        continue;
      case Key::right:
        if (offset < length - 1) ++offset;
        continue;
      case Key::backspace:
        // Removes the character left of the cursor and follows it one column back, so the cursor
        // stays on the same character.
        if (offset > 0 && offset <= length) {
          deleteAt(value, offset - 1);
          writeValue(field);
          --offset;
        }
        continue;
      case Key::del:
        // False only for an empty value, which has no character to delete.
        if (offset < length) {
          deleteAt(value, offset);
          writeValue(field);
        }
        continue;
      case Key::ins:
        if (offset < length) {
          insertBlankAt(value, offset);
          writeValue(field);
        }
        continue;
      case Key::ctrlK:
        // Clears from the cursor to the end of the value; the width stays.
        if (offset < length) {
          std::fill(value.begin() + offset, value.end(), ' ');
          writeValue(field);
        }
        continue;
      case Key::ctrlU:
        std::fill(value.begin(), value.end(), ' ');
        writeValue(field);
        offset = 0;
        continue;
      default:
        break;
    }
    // Looked up after the switch, so a key handled there keeps its editing meaning even if listed
    // as an exit key. A printable exit key ends the form and is not typed.
    if (std::find(exitKeys.begin(), exitKeys.end(), key) != exitKeys.end()) {
      restoreColours();
      currentField = static_cast<std::int16_t>(current);
      if (cursorOffset) *cursorOffset = offset;
      return key;
    }
    // Accepts the printable ASCII range and overwrites the character under the cursor. On the last
    // column the cursor stays put, so further typing replaces that same character.
    if (key >= 0x20 && key <= 0x7E && offset < length) {
      const char typed = static_cast<char>(key);
      writeAt(field.row, field.column + offset, std::string_view(&typed, 1));
      value[static_cast<std::size_t>(offset)] = typed;
      if (offset < length - 1) ++offset;
    }
  }
}
