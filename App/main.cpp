/*
 * Hands the command line to runApplication and returns its exit code.
 */
#include "application_main.h"

int main(int argc, char** argv) {
    return qv::runApplication(argc, argv);
}
