#include "command_line.h"

int main(int argc, char** argv) {
    return pax2vok::run(argc, argv);
}
