// Parlowen without windows: the local news server, and whatever else runs unattended, until
// SIGINT or SIGTERM. One line on standard output says where it serves; failures go to standard
// error and leave the program running, so it can be stopped the same way.
#pragma once

class TSingleInstance;

// Needs the application object; instance, when given, answers later starts.
int RunHeadless(TSingleInstance* instance);
