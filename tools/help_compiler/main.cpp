// valderon-helpc: builds the help file from its text sources.
//   valderon-helpc -o VALDERON.HLP help/*.txt
// The source syntax is described in help_compiler.h and help/README.md.
#include <iostream>
#include <string>
#include <vector>

#include "tools/help_compiler/help_compiler.h"

int main(int argc, char** argv) {
  std::string output;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) output = argv[++i];
    else sources.push_back(a);
  }
  if (output.empty() || sources.empty()) {
    std::cerr << "usage: valderon-helpc -o OUTPUT.HLP SOURCE.txt...\n";
    return 2;
  }
  return vd::helpc::compile_help_files(sources, output);
}
