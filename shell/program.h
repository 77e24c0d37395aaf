#pragma once
// The program after its options: banner, presets, the parameter form.

// arguments[0] is the program name, arguments 1 to 6 preset the first six
// fields.  Ends the program itself (a confirmed quit exits with status 0), so
// it never returns.
[[noreturn]] int runProgram(int argumentCount, const char* const* arguments);
