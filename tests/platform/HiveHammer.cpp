// Usage: hive_hammer <iterations> <first stamp>; the hive is found through PARLOWEN_HOME.
#include "HiveHammer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hive_hammer <iterations> <first stamp>\n");
        return 2;
    }
    try {
        HiveHammer::Run(std::atoi(argv[1]), static_cast<uint8_t>(std::atoi(argv[2])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hive_hammer: %s\n", e.what());
        return 1;
    }
    return 0;
}
