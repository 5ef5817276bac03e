#include "switching/program_texts.h"

Text commandLine;
Text windowsDir;
Text levelCode;
Text workingDir;
