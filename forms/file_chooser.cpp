#include "forms/file_chooser.h"

// Placeholder until the chooser lands: behaves as a cancel.
void filemenu(std::string_view, std::string_view, int, int, int, std::string& result) { result.clear(); }
