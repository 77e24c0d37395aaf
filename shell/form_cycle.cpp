/*
 * Runs the parameter form as a state machine: each call carries out one step and returns the next,
 * to be passed back in until it is quit. The editor's exit key decides between help, a chooser, a
 * run and the quit question. Values and current field belong to the caller and carry the form's
 * state between calls.
 */
#include "shell/form_cycle.h"

#include "forms/screen_frame.h"
#include "shell/field_choice.h"
#include "shell/form_help.h"
#include "shell/form_layout.h"
#include "shell/form_run.h"
#include "shell/quit_question.h"

void drawFormScreen() {
  drawTitle(formTitle);
  drawKeyLine(keyLabels, static_cast<std::int16_t>(std::size(keyLabels)));
  showMessage("");
}

FormStep formCycleStep(FormStep step, RunParameters& parameters, std::int16_t& currentField) {
  switch (step) {
    case FormStep::fullRedraw:
      drawFormScreen();
      return FormStep::formAlone;
    case FormStep::formAlone: {
      const auto fields = formFields(parameters);
      // The help leaves the form as it found it, cursor column included.
      int offset = 0;
      // F1 goes straight back into the editor with the same field and offset; the other exit keys
      // end the step, and the next one starts at offset 0.
      KeyCode key;
      while ((key = editForm(fields, currentField, formExitKeys, &offset)) == Key::f1) showFormHelp(parameters);
      switch (key) {
        case 0:
          return FormStep::quitQuestion;
        case Key::f2:
          chooseForField(parameters, currentField);
          return FormStep::formAlone;
        case Key::f10:
          return startRun(parameters, currentField);
        default:
          return FormStep::formAlone;
      }
    }
    case FormStep::quitQuestion:
      // Declining goes through the full redraw, which repaints the frame and blanks the message
      // line.
      return confirmQuit() ? FormStep::quit : FormStep::fullRedraw;
    case FormStep::quit:
      break;
  }
  return FormStep::quit;
}
