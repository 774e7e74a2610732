// The models' test program.
#include "testing/run_model_tests.h"

int main(int argc, char** argv) { return qv::testing::runModelTests(argc, argv); }
