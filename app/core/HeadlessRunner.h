// Parlowen without windows: the local news server and the scheduled downloads, until
// SIGINT or SIGTERM. One line on standard output says where it serves; failures go to standard
// error and leave the program running, so it can be stopped the same way. Only a damaged store,
// found before anything starts, ends it at once.
#pragma once

class TSingleInstance;

// Needs the application object; instance, when given, answers later starts. Returns 0 once
// stopped, or 1 at once for a damaged store.
int RunHeadless(TSingleInstance* instance);
