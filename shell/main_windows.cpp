// SPDX-License-Identifier: GPL-3.0-or-later
#include <objbase.h>

#include <string>
#include <vector>

#include "common/wide.h"
#include "molt/self_update.h"
#include "shell/tessary_main.h"

// The command line comes as UTF-16; the program's text is UTF-8 everywhere.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int k = 0; k < argc; ++k) arguments.push_back(common::Narrow(argv[k]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  // The shell's opener may hand work to extensions that are COM objects.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Before anything else, so that no thread exists yet; the start goes on whatever happens.
  Molt::UpdateAtStart();
  return RunTessary(argc, pointers.data());
}
