#include "switching/program_texts.h"

Text windowsDir;
Text levelCode;
Text workingDir;
