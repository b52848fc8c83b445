#include "pack/cli.h"

int main(int argc, char** argv) { return pack::run_cli(argc, argv); }
