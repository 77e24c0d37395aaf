/*
 * Holds a failure message until a key is read and turns that key into the form's next step.
 */
#include "shell/message_wait.h"

#include <string>

#include "forms/screen_frame.h"
#include "platform/console.h"
#include "platform/keyboard.h"

FormStep waitAfterFailure(std::string_view message, std::int16_t failureField, FormStep continueWith,
                          std::int16_t& currentField) {
  showMessage(message);
  consoleBell();
  if (keyReadCode() == Key::esc) return FormStep::quitQuestion;
  // Needed because formAlone, a possible continueWith, does not repaint the message line.
  showMessage(std::string(42, ' '));
  currentField = failureField;
  return continueWith;
}
