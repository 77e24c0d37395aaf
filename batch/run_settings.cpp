#include "batch/run_settings.h"

#include "shell/run_parameters.h"

// ADAPTER: the viewer's correlation and drawing still read the program-wide
// run parameters.  This is the one place batch sets them; once the viewer
// takes its settings as parameters, this goes and the settings are passed.
void applyRunSettings(std::int16_t paletteIndex, float enhancement, bool polarityOn) {
  runParameters.paletteIndex = paletteIndex;
  runParameters.enhancement = enhancement;
  runParameters.polarityOn = polarityOn ? 1 : 0;
}
