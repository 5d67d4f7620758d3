#include "velmor/run_update.h"

int main(int argc, char** argv) { return velmor::RunUpdate(argc, argv); }
