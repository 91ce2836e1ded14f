// What the program tells the user about its local news server.
#pragma once

#include <QString>
#include <cstdint>

// The directory that holds the store: the stored one, or the program directory when none is.
QString StoreDirectory();

// "Parlowen serves news at <address> port <port>; store in <directory>".
QString ServingLine(const QString& address, uint16_t port, const QString& storeDirectory);

// Why newsreaders cannot reach Parlowen, and where to choose another port.
QString ListenerFailureMessage(const QString& address, const QString& port, const QString& error);
