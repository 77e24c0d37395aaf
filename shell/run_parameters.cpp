/*
 * Defines a RunParameters object at namespace scope, its form values empty.
 */
#include "shell/run_parameters.h"

RunParameters runParameters;
