// True while the program itself dialled the current dial-up connection, so that a scheduled
// download hangs up only what the program brought up. Used on the main thread only.
#pragma once

extern bool ProgramDialled;
