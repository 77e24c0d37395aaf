#include "viewer/viewer.h"

// Placeholder until the matrix screen lands: any result other than 0..3 sends
// the shell back to the form without a message.
ViewerResult showCorrelationMatrix(std::string_view, std::string_view, std::int16_t&, Montage) {
  return -1;
}
