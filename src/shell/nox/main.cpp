// dedar-nox: the server build, without window, tray or any GUI library; it always runs headless.
#include "shell/program_main.h"

int main(int argc, char** argv) { return dedar::shell::programMain(argc, argv, nullptr); }
