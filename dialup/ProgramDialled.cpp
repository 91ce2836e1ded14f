#include "ProgramDialled.h"

bool ProgramDialled = false;
