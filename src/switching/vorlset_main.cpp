// vorlset: switches a DOS machine between its start-up configurations.

#include "platform/startup.h"
#include "switching/program_texts.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, kModuleName, RunMain);
}
